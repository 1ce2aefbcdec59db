#pragma once
// Calls handed to the thread that owns a QObject through Qt's event queue,
// the one way the program's other threads reach its windows.
//
// Qt's queue orders everything the sending thread did before the call with
// the call itself, but Qt guards its queue with futex-based locks that
// ThreadSanitizer cannot see when Qt is not built with it (the system's Qt
// is not), so every such hand-off would be reported as a race. Each call
// therefore marks the edge Qt provides: the sender releases on the call's
// own address once the call has come to rest in Qt's queue (its last move),
// and the receiving thread acquires on that address before it runs or
// destroys the call. A blocking call marks the way back too: the receiver
// releases once the call has run, the sender acquires when Qt wakes it.
// Without ThreadSanitizer the marks compile to nothing.
#include <QMetaObject>
#include <QObject>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define TERVAX_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TERVAX_THREAD_SANITIZER 1
#endif
#endif

#ifdef TERVAX_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace crossthread {

// What this thread did so far happens before what a thread does after it
// acquires `handOff`.
inline void Release([[maybe_unused]] const void* handOff) noexcept
{
#ifdef TERVAX_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(handOff));
#endif
}

inline void Acquire([[maybe_unused]] const void* handOff) noexcept
{
#ifdef TERVAX_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(handOff));
#endif
}

// A call on its way to another thread. Qt moves it into the queued event
// and runs or destroys it there; the address it rests at is the hand-off.
template <typename F>
class Call {
public:
    explicit Call(F f, const void* ranBack = nullptr) : m_f(std::move(f)), m_ranBack(ranBack) { Release(this); }
    Call(Call&& other) noexcept(std::is_nothrow_move_constructible_v<F>)
        : m_f(std::move(other.m_f)), m_ranBack(other.m_ranBack)
    {
        Release(this);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    Call& operator=(Call&&) = delete;
    // A call never delivered (its object went first) is destroyed on the
    // receiving thread all the same, captures and all.
    ~Call() { Acquire(this); }

    void operator()()
    {
        Acquire(this);
        m_f();
        const void* ranBack = m_ranBack;
        // Qt destroys a blocking call on either thread, whichever lets go
        // of it last.
        Release(this);
        if (ranBack) Release(ranBack);
    }

private:
    F m_f;
    const void* m_ranBack;
};

// Queues `f` to the thread that owns `context` and returns at once, even on
// that thread; it runs when that thread's event loop next turns (never, once
// `context` is gone).
template <typename F>
void Queue(QObject* context, F&& f)
{
    QMetaObject::invokeMethod(context, Call<std::decay_t<F>>(std::forward<F>(f)), Qt::QueuedConnection);
}

// Runs `f` on the thread that owns `context`, another thread than this one,
// and waits until it has run.
template <typename F>
void RunAndWait(QObject* context, F&& f)
{
    const char ranBack = 0;
    QMetaObject::invokeMethod(context, Call<std::decay_t<F>>(std::forward<F>(f), &ranBack),
                              Qt::BlockingQueuedConnection);
    Acquire(&ranBack);
}

}  // namespace crossthread
