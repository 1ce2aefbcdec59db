#include "engine/LockWait.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/LockHolder.h"

namespace engine {

namespace {

constexpr long kSliceNanoseconds = 100'000'000;

// The signal that ends one slice of a blocking wait: its handler does
// nothing and is installed without SA_RESTART, so the waiting call returns
// EINTR and the wait looks again at the cancellation and at the holder.
int SliceSignal()
{
    static const int signal = SIGRTMIN + 4;
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    });
    return signal;
}

// Interrupts this thread's blocking calls once per slice while it lives;
// without a timer the wait polls instead.
class SliceTimer {
public:
    SliceTimer()
    {
        const int signal = SliceSignal();
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        pthread_sigmask(SIG_UNBLOCK, &set, &m_mask);
        struct sigevent event {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = signal;
        event._sigev_un._tid = ::gettid();  // sigev_notify_thread_id
        if (::timer_create(CLOCK_MONOTONIC, &event, &m_timer) != 0)
            return;
        struct itimerspec every {};
        every.it_value.tv_nsec = kSliceNanoseconds;
        every.it_interval.tv_nsec = kSliceNanoseconds;
        m_running = ::timer_settime(m_timer, 0, &every, nullptr) == 0;
        if (!m_running)
            ::timer_delete(m_timer);
    }
    ~SliceTimer()
    {
        if (m_running)
            ::timer_delete(m_timer);
        // A tick already queued must not cut short a later call of this thread.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SliceSignal());
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        const struct timespec none {};
        while (::sigtimedwait(&set, nullptr, &none) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
    }
    SliceTimer(const SliceTimer&) = delete;
    SliceTimer& operator=(const SliceTimer&) = delete;
    bool Running() const { return m_running; }

private:
    timer_t m_timer {};
    bool m_running = false;
    sigset_t m_mask {};
};

bool Busy(int err)
{
    return err == EWOULDBLOCK || err == EAGAIN || err == EACCES;
}

// One try; `block` waits until the lock is had or a signal comes.
bool Take(int fd, LockWait::Form form, bool block)
{
    if (form == LockWait::Form::Folder)
        return ::flock(fd, LOCK_EX | (block ? 0 : LOCK_NB)) == 0;
    struct flock whole {};
    whole.l_type = form == LockWait::Form::RecordExclusive ? F_WRLCK : F_RDLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, block ? F_OFD_SETLKW : F_OFD_SETLK, &whole) == 0;
}

}  // namespace

LockWait::Result LockWait::Wait(int fd, Form form, const CancelToken* stop, std::optional<uid_t> owner,
                                std::string& holder, int& err)
{
    struct stat locked {};
    if (::fstat(fd, &locked) != 0) {
        err = errno;
        return Result::Refused;
    }
    std::unique_ptr<SliceTimer> slices;
    auto othersHeldIt = std::chrono::steady_clock::duration::zero();
    for (;;) {
        if (stop && stop->Cancelled())
            return Result::Cancelled;
        if (Take(fd, form, false))
            return Result::Got;
        if (errno == EINTR)
            continue;
        if (!Busy(errno)) {
            err = errno;
            return Result::Refused;
        }
        LockHolder who = LockHolder::Of(locked);
        if (!who.user && !who.process)
            who.user = owner;
        const bool ours = who.IsThisUser();
        if (!ours && othersHeldIt >= kOtherUsersBound) {
            holder = who.Text();
            return Result::HeldByOther;
        }
        // One slice of waiting: in the kernel's queue, so jobs of the user
        // get the lock in turn, cut short by the timer's next tick.
        const auto start = std::chrono::steady_clock::now();
        if (!slices)
            slices = std::make_unique<SliceTimer>();
        if (slices->Running()) {
            if (Take(fd, form, true))
                return Result::Got;
            if (errno != EINTR && !Busy(errno)) {
                err = errno;
                return Result::Refused;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::nanoseconds(kSliceNanoseconds));
        }
        if (!ours)
            othersHeldIt += std::chrono::steady_clock::now() - start;
    }
}

}  // namespace engine
