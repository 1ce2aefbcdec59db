#include "platform/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

bool ParallelFor(std::size_t count, unsigned threads, const std::function<bool(std::size_t, unsigned)>& work)
{
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    std::exception_ptr error;
    // An exception stops the work like a false result and reaches the
    // caller once every thread has ended; it never ends a thread unhandled.
    auto run = [&](unsigned worker) {
        try {
            for (std::size_t i = next.fetch_add(1); i < count && !failed; i = next.fetch_add(1))
                if (!work(i, worker))
                    failed = true;
        } catch (...) {
            std::lock_guard guard(errorMutex);
            if (!error)
                error = std::current_exception();
            failed = true;
        }
    };
    threads = static_cast<unsigned>(std::clamp<std::size_t>(std::min<std::size_t>(threads, count), 1, 64));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(run, t);
        } catch (const std::system_error&) {
            break;  // fewer threads, same work
        }
    }
    run(0);
    for (auto& t : pool)
        t.join();
    if (error)
        std::rethrow_exception(error);
    return !failed;
}

unsigned CoreCount()
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

unsigned DiskWaitThreads()
{
    return std::clamp(CoreCount() * 8, 8u, 32u);
}

}  // namespace platform
