#include "platform/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

namespace platform {

bool ParallelFor(std::size_t count, unsigned threads, const std::function<bool(std::size_t, unsigned)>& work,
                 WorkerGroup::Kind kind)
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
    WorkerGroup helpers(kind);
    helpers.Start(threads - 1, [&](unsigned helper) { run(helper + 1); });
    run(0);
    helpers.Wait();
    if (error)
        std::rethrow_exception(error);
    return !failed;
}

}  // namespace platform
