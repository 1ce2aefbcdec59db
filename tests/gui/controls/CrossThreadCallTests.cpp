// Calls from other threads to an object's thread: what the sender did before
// the call is there when it runs, and a waiting sender sees what it did. The
// data handed over is plain, unguarded memory, so the ThreadSanitizer build
// (scripts/tsan) also shows that each hand-off is seen as one.
#include "gui/controls/CrossThreadCall.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <gtest/gtest.h>
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(CrossThreadCall, QueuedCallsRunInOrderOnTheObjectsThreadAfterWhatTheSenderDid)
{
    QObject context;
    std::array<std::string, 3> written;  // by the worker before each call, unguarded
    std::vector<std::string> seen;
    bool ranHere = true;

    // Nothing but the calls orders the worker with this thread: it is joined
    // only once they have run.
    std::thread worker([&] {
        for (std::size_t i = 0; i < written.size(); ++i) {
            written[i] = "row " + std::to_string(i);
            crossthread::Queue(&context, [&, i, text = written[i]] {
                ranHere = ranHere && QThread::currentThread() == context.thread();
                seen.push_back(written[i] + "/" + text);
            });
        }
    });
    while (seen.size() < written.size())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<std::string>{"row 0/row 0", "row 1/row 1", "row 2/row 2"}));
    EXPECT_TRUE(ranHere);
}

TEST(CrossThreadCall, AWaitingSenderSeesWhatTheCallDid)
{
    QObject context;
    std::string input = "asked on the worker";  // written before the call
    std::string answer;                         // written by the call
    std::string readBack;
    std::atomic<bool> done{false};

    std::thread worker([&] {
        input += "!";
        crossthread::RunAndWait(&context, [&] { answer = input + " and answered on the window's thread"; });
        readBack = answer;
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(readBack, "asked on the worker! and answered on the window's thread");
}

TEST(CrossThreadCall, ACallWhoseObjectIsGoneNeverRunsAndItsCapturesGoAway)
{
    auto context = std::make_unique<QObject>();
    auto kept = std::make_shared<std::string>("captured on the worker");
    std::weak_ptr<std::string> watch = kept;
    bool ran = false;

    std::thread worker([&, kept = std::move(kept)]() mutable {
        crossthread::Queue(context.get(), [&ran, kept = std::move(kept)] { ran = !kept->empty(); });
    });
    worker.join();
    EXPECT_FALSE(watch.expired());
    context.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(watch.expired());
}

}  // namespace
