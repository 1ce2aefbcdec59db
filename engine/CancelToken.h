#pragma once
// A request to stop jobs at their next safe point (Ctrl-C in tervax-cli).
// Set from any thread; a job looks at it only where stopping leaves the
// item exactly as it was, so a set token never costs any data.
#include <atomic>

namespace engine {

class CancelToken {
public:
    void Cancel() noexcept { m_cancelled.store(true, std::memory_order_relaxed); }
    bool Cancelled() const noexcept { return m_cancelled.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_cancelled{false};
};

}  // namespace engine
