// Jobs' messages: workers never wait for a box, and a batch shows one.
#include "gui/CJobMessages.h"
#include "gui/controls/CMessageBox.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QObject>

#include <thread>
#include <vector>

namespace {

struct Box {
    QString caption, text;
};

TEST(JobMessages, WorkersNeverWaitAndABatchShowsOneBox)
{
    std::vector<Box> boxes;
    CMessageBox::ScopedPresenter presenter([&](QWidget*, const QString& caption, const QString& text, CMessageBox::Icon) {
        boxes.push_back({caption, text});
    });
    QObject context;
    bool idle = false;
    CJobMessages messages(&context, [&] { return idle; });

    // 37 jobs fail on workers while others still run: each report returns
    // at once (the box, modal, would otherwise hold the job's folder lock).
    std::vector<std::thread> workers;
    for (int i = 0; i < 37; ++i)
        workers.emplace_back([&, i] {
            messages.Add({"Lock failed: item " + std::to_string(i), "CANN'T LOCK FILE", engine::MessageIcon::Error});
        });
    for (auto& worker : workers)
        worker.join();
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.empty());

    idle = true;
    messages.BatchEnded();
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "37 items could not be locked or unlocked; see the job window");
    EXPECT_EQ(boxes[0].caption, "Tervax Security");

    // A lone failure keeps its own text and caption, as one job's box had.
    messages.Add({"Lock failed: the archive cannot be created", "CANN'T LOCK FILE", engine::MessageIcon::Error});
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Lock failed: the archive cannot be created");
    EXPECT_EQ(boxes[1].caption, "CANN'T LOCK FILE");
    messages.BatchEnded();
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.size(), 2u);
}

}  // namespace
