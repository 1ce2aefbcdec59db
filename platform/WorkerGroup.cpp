/*
 * Hands out threads against one process-wide count of held cores. Reserve takes cores from that
 * shared counter. Start turns the reservation into threads and gives back the share of any thread
 * that could not be started. Each thread gives its core back as its body ends. Join waits for
 * every thread, returns cores that were reserved but never started, and hands over the first
 * exception. Disk-wait groups never touch the shared counter, so their reserve, start and
 * give-back leave it alone.
 */
#include "platform/WorkerGroup.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace platform {

namespace {

std::atomic<unsigned>& HeldCores()
{
    static std::atomic<unsigned> held{0};
    return held;
}

std::atomic<bool> refused{false};

}  // namespace

unsigned CoreCount()
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

unsigned DiskWaitThreads()
{
    // Eight threads per core, kept within 8..32: one core gives 8, three give 24, and four or more
    // give 32.
    return std::clamp(CoreCount() * 8, 8u, 32u);
}

unsigned WorkerGroup::Budget()
{
    static const unsigned budget = CoreCount();
    return budget;
}

unsigned WorkerGroup::Held()
{
    return HeldCores().load();
}

void WorkerGroup::RefuseThreads(bool refuse)
{
    refused = refuse;
}

unsigned WorkerGroup::Reserve(unsigned wanted)
{
    if (wanted == 0)
        return m_reserved;
    if (m_kind == Kind::DiskWait) {
        // Disk-wait grants bypass the shared counter, and each call adds at most DiskWaitThreads()
        // to the reservation.
        m_reserved += std::min(wanted, DiskWaitThreads());
        return m_reserved;
    }
    const unsigned budget = Budget();
    std::atomic<unsigned>& held = HeldCores();
    unsigned now = held.load();
    unsigned granted = 0;
    do {
        // Once others hold the whole budget, free is 0, but max(free, 1) still grants one, so held
        // can pass the budget. For example, with a budget of 4, 4 already held and 3 wanted, the
        // grant is 1 and held becomes 5. When the compare-exchange fails, now is reloaded and the
        // grant is recomputed.
        const unsigned free = now < budget ? budget - now : 0;
        granted = std::min(wanted, std::max(free, 1u));
    } while (!held.compare_exchange_weak(now, now + granted));
    m_reserved += granted;
    return m_reserved;
}

unsigned WorkerGroup::Start(Body body)
{
    const unsigned wanted = m_reserved;
    m_reserved = 0;
    unsigned started = 0;
    try {
        m_body = std::move(body);
        m_threads.reserve(m_threads.size() + wanted);
        const auto first = static_cast<unsigned>(m_threads.size());
        for (; started < wanted; ++started) {
            if (refused.load())
                throw std::system_error(EAGAIN, std::generic_category(), "no thread to be had");
            m_threads.emplace_back([this, worker = first + started] { Run(worker); });
        }
    } catch (...) {
        // Fewer threads, same work: the owner's thread takes what they leave.
    }
    // Shares of threads that never started go back. For example, if 4 are wanted and the third
    // start is refused, started is 2 and 2 cores return.
    GiveBack(wanted - started);
    return started;
}

unsigned WorkerGroup::Start(unsigned wanted, Body body)
{
    Reserve(wanted);
    return Start(std::move(body));
}

void WorkerGroup::Run(unsigned worker) noexcept
{
    try {
        m_body(worker);
    } catch (...) {
        if (!m_failed.exchange(true))
            m_error = std::current_exception();
    }
    GiveBack(1);  // the core is free as soon as this thread is done with it
}

void WorkerGroup::GiveBack(unsigned count) noexcept
{
    if (m_kind == Kind::Cores && count > 0)
        HeldCores().fetch_sub(count);
}

std::exception_ptr WorkerGroup::Join() noexcept
{
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
    GiveBack(m_reserved);
    m_reserved = 0;
    std::exception_ptr error = std::move(m_error);
    m_error = nullptr;
    m_failed = false;
    return error;
}

void WorkerGroup::Wait()
{
    if (std::exception_ptr error = Join())
        std::rethrow_exception(error);
}

}  // namespace platform
