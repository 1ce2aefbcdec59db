/*
 * Runs queued work items on a fixed set of threads that share one mutex-guarded deque and
 * condition variable. Create starts the threads, InsertWorkItem appends an item and wakes one
 * worker, and each worker loops in ThreadFunc, taking items through GetWorkItem. Destroy sets the
 * stop flag, joins every worker and aborts the items still queued.
 */
#include "engine/CWorkQueue.h"

#include <chrono>
#include <exception>
#include <system_error>

namespace engine {

CWorkQueue::~CWorkQueue()
{
    // The owner is expected to call Destroy; doing it here keeps threads
    // from outliving the queue when it did not.
    Destroy();
}

bool CWorkQueue::Create(int threadCount, const std::vector<int>& values)
{
    if (threadCount < 1 || threadCount > kMaxThreads)
        return false;
    {
        std::lock_guard guard(m_lock);
        if (m_created)
            return false;
        m_created = true;
        m_stop = false;
    }
    try {
        m_threads.reserve(static_cast<size_t>(threadCount));
        for (int i = 0; i < threadCount; ++i) {
            // Workers beyond the length of values get 0; for example, three threads with values
            // {7} receive 7, 0 and 0.
            const int value = i < static_cast<int>(values.size()) ? values[static_cast<size_t>(i)] : 0;
            m_threads.emplace_back(&CWorkQueue::ThreadFunc, this, value);
        }
    } catch (const std::system_error&) {
        // Destroy joins the threads already started, because m_created is already set and m_stop
        // is false.
        Destroy();
        return false;
    }
    return true;
}

bool CWorkQueue::InsertWorkItem(std::unique_ptr<WorkItemBase> item)
{
    if (!item)
        return false;
    {
        std::lock_guard guard(m_lock);
        if (m_created && !m_stop) {
            m_items.push_back(std::move(item));
            m_signal.notify_one();
            return true;
        }
    }
    // The rejected item is aborted after the lock is released, so Abort runs without the queue's
    // mutex held.
    item->Abort();
    return false;
}

std::unique_ptr<WorkItemBase> CWorkQueue::GetWorkItem()
{
    std::unique_lock guard(m_lock);
    m_signal.wait(guard, [this] { return m_stop || !m_items.empty(); });
    if (m_stop)
        return nullptr;  // stop wins over pending items
    auto item = std::move(m_items.front());
    m_items.pop_front();
    return item;
}

void CWorkQueue::ThreadFunc(int threadValue)
{
    for (;;) {
        auto item = GetWorkItem();
        if (!item)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(kStartPauseMs));
        // An exception ends the item, never the worker or the program.
        try {
            item->DoWork(threadValue);
        } catch (const std::exception& e) {
            item->Failed(e.what());
        } catch (...) {
            item->Failed("an unexpected error occurred");
        }
    }
}

bool CWorkQueue::Destroy()
{
    {
        std::lock_guard guard(m_lock);
        // A repeated call returns false, so the destructor's call after an explicit Destroy does
        // nothing.
        if (!m_created || m_stop)
            return false;
        m_stop = true;
    }
    m_signal.notify_all();
    for (auto& thread : m_threads)
        if (thread.joinable())
            thread.join();
    m_threads.clear();

    // Leftover items are swapped out under the lock and aborted after it, in queue order.
    std::deque<std::unique_ptr<WorkItemBase>> left;
    {
        std::lock_guard guard(m_lock);
        left.swap(m_items);
    }
    for (auto& item : left)
        item->Abort();
    return true;
}

}  // namespace engine
