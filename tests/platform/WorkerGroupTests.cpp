// The cores of data work: groups share one budget and give it back, a
// thread's exception reaches its owner, and work goes on where no thread
// can be started.
#include "platform/WorkerGroup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/ParallelFor.h"

namespace {

// Holds every thread of the groups it is given until Open.
class Gate {
public:
    void Pass()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }
    void Open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

}  // namespace

TEST(WorkerGroup, GroupsShareTheCoresAndAReturnedLeaseIsUsedAgain)
{
    using platform::WorkerGroup;
    const unsigned budget = WorkerGroup::Budget();
    ASSERT_EQ(WorkerGroup::Held(), 0u);
    Gate gate, later;
    const auto wait = [&](unsigned) { gate.Pass(); };
    {
        // The first takes every free core; the next still gets one thread,
        // past the budget; waiting for disks costs no core.
        WorkerGroup first;
        WorkerGroup second;
        WorkerGroup disk(WorkerGroup::Kind::DiskWait);
        EXPECT_EQ(first.Start(budget + 3, wait), budget);
        EXPECT_EQ(second.Start(4, [&](unsigned) { later.Pass(); }), 1u);
        EXPECT_EQ(disk.Start(16, wait), std::min(16u, platform::DiskWaitThreads()));
        EXPECT_EQ(WorkerGroup::Held(), budget + 1);
        gate.Open();
        EXPECT_EQ(first.Join(), nullptr);
        EXPECT_EQ(WorkerGroup::Held(), 1u) << "each thread gives its core back as it ends";
        later.Open();
    }
    EXPECT_EQ(WorkerGroup::Held(), 0u);

    // Reserved and never started, or refused: the share comes back.
    {
        WorkerGroup idle;
        EXPECT_EQ(idle.Reserve(budget), budget);
        EXPECT_EQ(WorkerGroup::Held(), budget);
    }
    WorkerGroup::RefuseThreads(true);
    {
        WorkerGroup refused;
        EXPECT_EQ(refused.Start(budget, [](unsigned) {}), 0u);
        EXPECT_EQ(WorkerGroup::Held(), 0u);
    }
    WorkerGroup::RefuseThreads(false);

    std::atomic<unsigned> ran{0};
    WorkerGroup again;
    EXPECT_EQ(again.Start(budget, [&](unsigned) { ++ran; }), budget);
    again.Wait();
    EXPECT_EQ(ran.load(), budget);
    EXPECT_EQ(WorkerGroup::Held(), 0u);
}

TEST(WorkerGroup, AnExceptionOnAThreadReachesTheOwnerAndEndsNothing)
{
    platform::WorkerGroup group(platform::WorkerGroup::Kind::DiskWait);
    std::atomic<unsigned> finished{0};
    ASSERT_EQ(group.Start(4,
                          [&](unsigned worker) {
                              if (worker == 2)
                                  throw std::runtime_error("worker 2");
                              ++finished;
                          }),
              4u);
    EXPECT_THROW(group.Wait(), std::runtime_error);
    EXPECT_EQ(finished.load(), 3u);
    // Handed over once; the group serves again.
    EXPECT_EQ(group.Start(2, [&](unsigned) { ++finished; }), 2u);
    EXPECT_EQ(group.Join(), nullptr);
    EXPECT_EQ(finished.load(), 5u);
}

TEST(WorkerGroup, WithNoThreadToBeHadTheCallerDoesTheWork)
{
    platform::WorkerGroup::RefuseThreads(true);
    std::vector<std::atomic<int>> seen(200);
    const bool done = platform::ParallelFor(seen.size(), 4, [&](std::size_t i, unsigned worker) {
        EXPECT_EQ(worker, 0u);
        ++seen[i];
        return true;
    });
    platform::WorkerGroup::RefuseThreads(false);
    EXPECT_TRUE(done);
    for (const auto& count : seen)
        EXPECT_EQ(count.load(), 1);
}
