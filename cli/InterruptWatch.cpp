/*
 * Turns SIGINT and SIGTERM into reads on a signalfd, which one watch thread polls together with an
 * eventfd that tells it to stop. The constructor blocks both signals before it starts the thread.
 * The first signal read sets the flag and runs the callback; the second exits at once. The
 * destructor wakes the thread through the eventfd, joins it and unblocks the signals.
 */
#include "cli/InterruptWatch.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace cli {

namespace {

sigset_t Signals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> onFirst) : m_onFirst(std::move(onFirst))
{
    const sigset_t set = Signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_signalFd = ::signalfd(-1, &set, SFD_CLOEXEC);
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_signalFd >= 0 && m_stopFd >= 0)
        m_thread = std::thread([this] { Watch(); });
}

InterruptWatch::~InterruptWatch()
{
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        // Joins only once the wake-up is written; without it the thread could wait in poll
        // forever, so it is left detached instead.
        if (::write(m_stopFd, &one, sizeof one) == static_cast<ssize_t>(sizeof one))
            m_thread.join();
        else
            m_thread.detach();
    }
    for (int fd : {m_signalFd, m_stopFd})
        if (fd >= 0)
            ::close(fd);
    const sigset_t set = Signals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool InterruptWatch::Interrupted() const
{
    return m_interrupted.load();
}

void InterruptWatch::Watch()
{
    for (;;) {
        pollfd fds[2] = {{m_signalFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        signalfd_siginfo info {};
        if (::read(m_signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            continue;
        // exchange returns the old value, so only a second signal finds it already true; _exit
        // skips destructors and exit handlers.
        if (m_interrupted.exchange(true)) {
            std::fputs("\ntervax-cli: stopped at once; running the same command again finishes what was cut short\n",
                       stderr);
            ::_exit(130);
        }
        if (m_onFirst)
            m_onFirst();
    }
}

}  // namespace cli
