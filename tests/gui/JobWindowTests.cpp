// The job window: rows in arrival order, the type column, real jobs on
// disk, and the shutdown that lets running jobs end and aborts the rest.
#include "gui/FakeHosts.h"
#include "gui/CWQDemoDlg.h"
#include "engine/PathLock.h"
#include "support/TestEnv.h"
#include "gui/controls/CHButton.h"
#include "gui/controls/CXListCtrl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using tervax::test::FakeJobHost;
using tervax::test::TempDir;
using tervax::test::writeFile;

namespace {

engine::JobRequest Lock(const std::string& path)
{
    return engine::JobRequest::For(path, engine::Direction::Lock, engine::JobOrigin::MainWindow);
}

// Serves events until `done` holds; fails after a generous limit so a
// broken build cannot hang the suite.
template <typename F>
bool ServeUntil(F done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

TEST(JobWindow, ColumnsRowsAndTypes)
{
    FakeJobHost host;
    int shownMain = 0;
    CWQDemoDlg dlg(host, [&] { ++shownMain; });
    auto& list = dlg.List();
    ASSERT_EQ(list.GetColumnCount(), 4);
    EXPECT_EQ(list.GetColumnTitle(0), "Filename");
    EXPECT_EQ(list.GetColumnTitle(1), "Type");
    EXPECT_EQ(list.GetColumnTitle(2), "Progress");
    EXPECT_EQ(list.GetColumnTitle(3), "Path");
    EXPECT_EQ(dlg.windowTitle(), "Tervax Security");
    EXPECT_EQ(dlg.CloseButton().text(), "Fermer");

    // "Fermer" only hides the window.
    dlg.show();
    dlg.CloseButton().click();
    EXPECT_FALSE(dlg.isVisible());

    // Without a queue the jobs are aborted at once; the rows stay.
    dlg.Shutdown();
    dlg.AddJob(std::nullopt);  // a command line that names no item
    EXPECT_EQ(shownMain, 1);
    EXPECT_EQ(list.GetItemCount(), 0);
    dlg.AddJob(Lock("/nowhere/notes.xyz"));
    dlg.AddJob(Lock("/nowhere/Photos.____dwl"));
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetItemText(0, 1), ".xyz File");
    EXPECT_EQ(list.GetItemText(0, 3), "/nowhere/notes.xyz");
    EXPECT_EQ(list.GetItemText(1, 0), "Aborted");
    EXPECT_EQ(list.GetItemText(1, 3), "/nowhere/Photos.____dwl");
}

TEST(JobWindow, LocksAndUnlocksOnDisk)
{
    TempDir dir;
    writeFile(dir / "a.txt", "hello hello hello");
    FakeJobHost host;
    CWQDemoDlg dlg(host, {});
    dlg.StartQueue();
    const auto plain = (dir / "a.txt").string();
    dlg.AddJob(Lock(plain));
    ASSERT_TRUE(ServeUntil([&] { return dlg.List().GetItemText(0, 2) == "The Lock is complete"; }));
    EXPECT_TRUE(fs::exists(plain + ".____dwl"));
    EXPECT_FALSE(fs::exists(plain));
    EXPECT_EQ(dlg.List().GetItemText(0, 0), "a.txt");
    EXPECT_FALSE(dlg.List().HasProgress(0, 2));

    dlg.AddJob(engine::JobRequest::For(plain + ".____dwl", engine::Direction::Unlock, engine::JobOrigin::MainWindow));
    ASSERT_TRUE(ServeUntil([&] { return dlg.List().GetItemText(1, 2) == "The Unlock is complete"; }));
    EXPECT_EQ(tervax::test::readFile(plain), "hello hello hello");
    EXPECT_FALSE(fs::exists(plain + ".____dwl"));
    ASSERT_TRUE(ServeUntil([&] { return host.busy == 0; }));
    dlg.Shutdown();
    std::lock_guard<std::mutex> lock(host.mutex);
    EXPECT_EQ(host.added, (std::vector<std::string>{plain, plain}));
    EXPECT_TRUE(host.messages.empty());
}

TEST(JobWindow, AJobRunsToItsEndWhileTheWindowServesNoEvents)
{
    // The workers never wait on the user-interface thread: the job ends on
    // disk while that thread is busy, and its row catches up afterwards.
    TempDir dir;
    const auto plain = (dir / "a.txt").string();
    writeFile(plain, "hello");
    FakeJobHost host;
    CWQDemoDlg dlg(host, {});
    dlg.StartQueue();
    dlg.AddJob(Lock(plain));
    QElapsedTimer timer;
    timer.start();
    while (dlg.UnfinishedJobs() != 0 && timer.elapsed() < 60000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(dlg.UnfinishedJobs(), 0);
    EXPECT_TRUE(fs::exists(plain + ".____dwl"));
    EXPECT_EQ(dlg.List().GetItemText(0, 2), "");
    ASSERT_TRUE(ServeUntil([&] { return dlg.List().GetItemText(0, 2) == "The Lock is complete"; }));
    EXPECT_FALSE(dlg.List().HasProgress(0, 2));
    dlg.Shutdown();
}

TEST(JobWindow, ANameWithDoubleQuotesLocksAndUnlocks)
{
    TempDir dir;
    const auto plain = (dir / "say \"hi\" -show -path:x.txt").string();
    writeFile(plain, "quoted");
    FakeJobHost host;
    CWQDemoDlg dlg(host, {});
    dlg.StartQueue();
    dlg.AddJob(Lock(plain));
    ASSERT_TRUE(ServeUntil([&] { return dlg.List().GetItemText(0, 2) == "The Lock is complete"; }));
    EXPECT_TRUE(fs::exists(plain + ".____dwl"));
    EXPECT_FALSE(fs::exists(plain));
    EXPECT_EQ(dlg.List().GetItemText(0, 3), plain);
    dlg.AddJob(engine::JobRequest::For(plain, engine::Direction::FromDisk, engine::JobOrigin::MainWindow));
    ASSERT_TRUE(ServeUntil([&] { return dlg.List().GetItemText(1, 2) == "The Unlock is complete"; }));
    EXPECT_EQ(tervax::test::readFile(plain), "quoted");
    dlg.Shutdown();
}

TEST(JobWindow, ShutdownLetsRunningJobsEndAndAbortsTheWaitingOnes)
{
    TempDir dir;
    FakeJobHost host;
    CWQDemoDlg dlg(host, {});
    dlg.StartQueue();

    // Five jobs start and wait for their item; three more wait in the queue.
    std::vector<std::string> paths;
    std::vector<std::unique_ptr<engine::PathLock>> held;
    for (int i = 0; i < 8; ++i) {
        // A folder each: the job lock is taken on the item's folder.
        fs::create_directory(dir / ("d" + std::to_string(i)));
        const auto p = (dir / ("d" + std::to_string(i)) / "f.txt").string();
        writeFile(p, "contents " + std::to_string(i));
        paths.push_back(p);
        if (i < 5) {
            held.push_back(std::make_unique<engine::PathLock>());
            ASSERT_TRUE(held.back()->Acquire(p));
        }
    }
    for (const auto& p : paths) dlg.AddJob(Lock(p));
    ASSERT_TRUE(ServeUntil([&] { return host.busy == 5; }));

    // The running jobs may go on once the shutdown has begun.
    QTimer::singleShot(100, [&] { held.clear(); });
    dlg.Shutdown();

    auto& list = dlg.List();
    ASSERT_EQ(list.GetItemCount(), 8);
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(list.GetItemText(row, 2), "The Lock is complete") << row;
        EXPECT_TRUE(fs::exists(paths[row] + ".____dwl")) << row;
    }
    for (int row = 5; row < 8; ++row) {
        EXPECT_EQ(list.GetItemText(row, 0), "Aborted") << row;
        EXPECT_TRUE(fs::exists(paths[row])) << row;
    }
    EXPECT_EQ(host.busy, 0);
}

TEST(JobWindow, StaysShownWithRowsWhileJobsAreQueued)
{
    TempDir dir;
    FakeJobHost host;
    CWQDemoDlg dlg(host, {});
    dlg.StartQueue();

    // The workers wait on the items' folder, held elsewhere; the rest of the
    // batch waits in the queue.
    constexpr int kJobs = 12;
    std::vector<std::string> paths;
    for (int i = 0; i < kJobs; ++i) {
        const auto p = (dir / ("f" + std::to_string(i) + ".txt")).string();
        writeFile(p, "contents");
        paths.push_back(p);
    }
    auto held = std::make_unique<engine::PathLock>();
    ASSERT_TRUE(held->Acquire(paths.front()));
    for (const auto& p : paths) dlg.HandOver(Lock(p));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.List().GetItemCount(), kJobs);
    EXPECT_EQ(dlg.UnfinishedJobs(), kJobs);

    // The last running job ending while others wait for a worker does not
    // take the window away.
    ASSERT_TRUE(ServeUntil([&] { return host.busy == engine::kWorkerCount; }));
    dlg.HideIfIdle();
    EXPECT_TRUE(dlg.isVisible());

    held.reset();
    ASSERT_TRUE(ServeUntil([&] { return dlg.UnfinishedJobs() == 0; }));
    ASSERT_TRUE(ServeUntil([&] { return !dlg.isVisible(); }));
    for (int row = 0; row < kJobs; ++row) EXPECT_EQ(dlg.List().GetItemText(row, 2), "The Lock is complete") << row;
    dlg.Shutdown();
}

}  // namespace
