#pragma once
// First-in first-out pool of worker threads. A stop request wins over
// pending items: once Destroy has begun no new item starts, running items
// finish, and the rest are aborted in queue order.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/WorkItemBase.h"

namespace engine {

// Jobs run on this many threads, in the window and in tervax-cli alike.
inline constexpr int kWorkerCount = 5;

class CWorkQueue {
public:
    // Pause between taking an item and running it.
    static constexpr int kStartPauseMs = 50;
    static constexpr int kMaxThreads = 64;

    CWorkQueue() = default;
    virtual ~CWorkQueue();
    CWorkQueue(const CWorkQueue&) = delete;
    CWorkQueue& operator=(const CWorkQueue&) = delete;

    // Starts `threadCount` workers; `values` (when not empty) gives each
    // worker the value passed to DoWork. False when the queue was already
    // created, the count is outside 1..64, or a thread cannot be started
    // (then nothing stays running).
    bool Create(int threadCount, const std::vector<int>& values = {});
    // Appends an item; false when the queue is not running (the item is
    // then aborted at once, so it is never lost silently).
    bool InsertWorkItem(std::unique_ptr<WorkItemBase> item);
    // Stops the workers after their current item, waits for them and aborts
    // whatever is still queued. False when the queue was never created or
    // already destroyed.
    bool Destroy();

    int ThreadCount() const { return static_cast<int>(m_threads.size()); }

private:
    void ThreadFunc(int threadValue);
    std::unique_ptr<WorkItemBase> GetWorkItem();

    std::mutex m_lock;
    std::condition_variable m_signal;
    bool m_stop = false;
    bool m_created = false;
    std::deque<std::unique_ptr<WorkItemBase>> m_items;
    std::vector<std::thread> m_threads;
};

}  // namespace engine
