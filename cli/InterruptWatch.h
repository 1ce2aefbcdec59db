#pragma once
// Ctrl-C and SIGTERM while tervax-cli works. The first one is handed to
// `onFirst` (on the watch's own thread), which asks the jobs to stop at the
// next safe point; a second one ends the process at once, as a kill would:
// the data on disk stays safe and running the same command again finishes
// a job cut short.
//
// Create it before any other thread starts: the signals are blocked in this
// thread and in every thread started later, and read from a signalfd.
#include <atomic>
#include <functional>
#include <thread>

namespace cli {

class InterruptWatch {
public:
    explicit InterruptWatch(std::function<void()> onFirst);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // Whether the first signal came.
    bool Interrupted() const;

private:
    void Watch();

    std::function<void()> m_onFirst;
    int m_signalFd = -1;
    int m_stopFd = -1;
    std::atomic<bool> m_interrupted{false};
    std::thread m_thread;
};

}  // namespace cli
