#include "engine/WriteBackStarter.h"

#include <fcntl.h>
#include <unistd.h>

namespace engine {

WriteBackStarter::WriteBackStarter(int fd)
{
    // An open of its own: syncfs tells a write-back error once to each
    // open file, so one seen here still reaches the caller's final syncfs.
    if (fd >= 0)
        m_fd.Reset(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (m_fd.Get() < 0)
        return;
    m_thread.Start(1, [this](unsigned) {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || m_pending >= kEvery; });
            if (m_stop)
                return;
            m_pending = 0;
            lock.unlock();
            ::syncfs(m_fd.Get());  // a head start only
            lock.lock();
        }
    });
}

WriteBackStarter::~WriteBackStarter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.Join();
}

void WriteBackStarter::Wrote(std::uint64_t bytes)
{
    if (m_fd.Get() < 0)
        return;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending += bytes;
        wake = m_pending >= kEvery;
    }
    if (wake)
        m_wake.notify_one();
}

}  // namespace engine
