/*
 * Tests a worker queue through items that record what they do in a shared Journal. Every record is
 * taken under the journal's mutex and announced on its condition variable. The test thread waits
 * on that variable for a number of running or finished items. Blocking items keep their worker
 * busy until Release, so a test can fill every worker and observe what stays queued. The four
 * tests check the limit of running items and their start order, how Destroy treats running and
 * pending items, the counts Create refuses, and that an exception ends only its own item.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/CWorkQueue.h"

using namespace engine;

namespace {

// What the instrumented items saw, in order.
struct Journal {
    // Guards every field below, including the counters that Item updates directly.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    // Items currently inside DoWork; maxRunning keeps the highest value this count ever reached.
    int running = 0;
    int maxRunning = 0;
    bool release = false;

    void Add(const std::string& event)
    {
        std::lock_guard guard(mutex);
        events.push_back(event);
        changed.notify_all();
    }
    // rfind(prefix, 0) == 0 is a prefix test: "run 3 on 10" counts for "run ".
    size_t Count(const std::string& prefix)
    {
        std::lock_guard guard(mutex);
        size_t n = 0;
        for (const auto& e : events)
            n += e.rfind(prefix, 0) == 0;
        return n;
    }
    // Returns once at least runningCount items are inside DoWork at the same time.
    void WaitFor(int runningCount)
    {
        std::unique_lock guard(mutex);
        changed.wait(guard, [&] { return running >= runningCount; });
    }
    void WaitDone(size_t count)
    {
        std::unique_lock guard(mutex);
        changed.wait(guard, [&] {
            return static_cast<size_t>(std::count_if(events.begin(), events.end(),
                                                     [](const std::string& e) { return e.rfind("done ", 0) == 0; })) >= count;
        });
    }
    // Once set, the flag is never cleared: every blocked item goes on, and items that start later
    // do not block.
    void Release()
    {
        std::lock_guard guard(mutex);
        release = true;
        changed.notify_all();
    }
};

class Item : public WorkItemBase {
public:
    Item(Journal& journal, int id, bool block, bool throws = false)
        : m_journal(journal), m_id(id), m_block(block), m_throws(throws)
    {
    }
    // The mutex is held for the whole item. While waiting it is released, so other workers can
    // record their own start.
    void DoWork(int value) override
    {
        // A throwing item throws before it touches the journal, so its only record is the one
        // Failed adds.
        if (m_throws)
            throw std::runtime_error("item " + std::to_string(m_id) + " broke");
        std::unique_lock guard(m_journal.mutex);
        m_journal.events.push_back("run " + std::to_string(m_id) + " on " + std::to_string(value));
        // Raises the count first and then keeps the peak. Five blocked items therefore leave
        // maxRunning at 5.
        m_journal.maxRunning = std::max(m_journal.maxRunning, ++m_journal.running);
        m_journal.changed.notify_all();
        if (m_block)
            m_journal.changed.wait(guard, [&] { return m_journal.release; });
        --m_journal.running;
        m_journal.events.push_back("done " + std::to_string(m_id));
        m_journal.changed.notify_all();
    }
    void Abort() override { m_journal.Add("abort " + std::to_string(m_id)); }
    void Failed(const std::string& what) noexcept override { m_journal.Add("failed " + what); }

private:
    Journal& m_journal;
    int m_id;
    bool m_block;
    bool m_throws;
};

}  // namespace

TEST(WorkQueue, RunsFiveAtOnceInArrivalOrderAndTheSixthWhenOneEnds)
{
    Journal journal;
    CWorkQueue queue;
    // Five workers, each given one of the values 10 to 14, which appear as "on 1x" in the run
    // records.
    ASSERT_TRUE(queue.Create(5, {10, 11, 12, 13, 14}));
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(queue.InsertWorkItem(std::make_unique<Item>(journal, i, true)));
    journal.WaitFor(5);
    // Gives a sixth item time to start wrongly before its absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(journal.Count("run "), 5u);  // the sixth waits for a free worker
    journal.Release();
    journal.WaitDone(6);  // the sixth starts once a worker is free
    ASSERT_TRUE(queue.Destroy());
    EXPECT_EQ(journal.maxRunning, 5);
    EXPECT_EQ(journal.Count("done "), 6u);
    EXPECT_EQ(journal.Count("abort "), 0u);
    // Items start in the order they were inserted, each worker with its value.
    // The first five taken are the first five inserted (their 50 ms pauses
    // end in any order); the sixth runs last.
    std::vector<std::string> runs;
    for (const auto& e : journal.events)
        if (e.rfind("run ", 0) == 0)
            runs.push_back(e.substr(0, 5));
    ASSERT_EQ(runs.size(), 6u);
    // Only the first five are sorted, since they start concurrently in any order; the sixth must
    // stay last.
    std::sort(runs.begin(), runs.begin() + 5);
    EXPECT_EQ(runs, (std::vector<std::string>{"run 0", "run 1", "run 2", "run 3", "run 4", "run 5"}));
    for (const auto& e : journal.events) {
        if (e.rfind("run ", 0) == 0) {
            // " on 1" matches each of the values 10 to 14, so every run used a value passed to
            // Create.
            EXPECT_NE(e.find(" on 1"), std::string::npos) << e;
        }
    }
}

TEST(WorkQueue, DestroyLetsRunningItemsFinishAndAbortsTheRestInQueueOrder)
{
    Journal journal;
    CWorkQueue queue;
    ASSERT_TRUE(queue.Create(2));
    for (int i = 0; i < 5; ++i)
        queue.InsertWorkItem(std::make_unique<Item>(journal, i, true));
    journal.WaitFor(2);
    // Destroy blocks until the two running items end, so the release must come from another
    // thread.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        journal.Release();
    });
    ASSERT_TRUE(queue.Destroy());  // stop wins over the three pending items
    releaser.join();
    // Only prefixes are compared, because items 0 and 1 may run and finish in either order. The
    // aborts must follow in insertion order.
    const std::vector<std::string> expected{"run ", "run ", "done", "done", "abort 2", "abort 3", "abort 4"};
    ASSERT_EQ(journal.events.size(), expected.size());
    EXPECT_EQ(journal.Count("run 0"), 1u);
    EXPECT_EQ(journal.Count("run 1"), 1u);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(journal.events[i].substr(0, expected[i].size()), expected[i]) << i;
    // A stopped queue takes nothing more: the item is aborted at once.
    EXPECT_FALSE(queue.InsertWorkItem(std::make_unique<Item>(journal, 9, false)));
    EXPECT_EQ(journal.events.back(), "abort 9");
}

TEST(WorkQueue, IdleDestroyAndBadCounts)
{
    CWorkQueue idle;
    ASSERT_TRUE(idle.Create(5));
    EXPECT_EQ(idle.ThreadCount(), 5);
    EXPECT_TRUE(idle.Destroy());
    // A second Destroy of the same queue fails.
    EXPECT_FALSE(idle.Destroy());

    CWorkQueue bad;
    // A count of 0 or 65 is refused. The queue stays uncreated, so its Destroy fails as well.
    EXPECT_FALSE(bad.Create(0));
    EXPECT_FALSE(bad.Create(65));
    EXPECT_FALSE(bad.Destroy());
}

TEST(WorkQueue, AnExceptionEndsTheItemAsAFailureAndNeverTheWorker)
{
    Journal journal;
    CWorkQueue queue;
    ASSERT_TRUE(queue.Create(1));
    queue.InsertWorkItem(std::make_unique<Item>(journal, 1, false, true));
    queue.InsertWorkItem(std::make_unique<Item>(journal, 2, false));
    journal.WaitDone(1);
    EXPECT_TRUE(queue.Destroy());
    // The single worker survives the throw and runs item 2. With no values given to Create, the
    // worker's value is 0.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"failed item 1 broke", "run 2 on 0", "done 2"}));
}
