/*
 * Wraps one file descriptor in each FileLock. Acquire and HoldExisting first release any earlier
 * descriptor, then open and flock the file; Release or the destructor closes it, which drops the
 * lock. Moving hands the descriptor over and leaves the source at -1, so only one object closes
 * it. LockRecordWaiting and LockRefused are free helpers for callers' own descriptors.
 */
#include "platform/FileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

bool Flock(int fd, int operation)
{
    // Retries when a signal interrupts the call, so EINTR never reaches callers as a failure.
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// Takes the lock on a freshly opened descriptor: the descriptor when it is
// held, -1 (descriptor closed, errno kept) when it is not.
int LockOpened(int fd, int operation)
{
    if (fd < 0)
        return -1;
    if (!Flock(fd, operation)) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

}  // namespace

FileLock::~FileLock()
{
    Release();
}

FileLock::FileLock(FileLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        Release();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

bool FileLock::HoldExisting(const std::string& path)
{
    Release();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // A lock someone else holds (EWOULDBLOCK) fails, but a refused one keeps the descriptor open
    // without a lock and returns true.
    if (!Flock(fd, LOCK_EX | LOCK_NB) && !LockRefused(errno)) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    m_fd = fd;
    return true;
}

bool FileLock::Acquire(const std::string& lockFilePath, bool wait)
{
    Release();
    m_fd = LockOpened(::open(lockFilePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600),
                      LOCK_EX | (wait ? 0 : LOCK_NB));
    return m_fd >= 0;
}

void FileLock::Release()
{
    if (m_fd >= 0) {
        // Closing the only descriptor drops the flock.
        ::close(m_fd);
        m_fd = -1;
    }
}

bool LockRefused(int err)
{
    return err == EBADF || err == ENOLCK || err == EINVAL || err == EOPNOTSUPP;
}

bool LockRecordWaiting(int fd, bool exclusive)
{
    struct flock whole {};
    whole.l_type = exclusive ? F_WRLCK : F_RDLCK;
    whole.l_whence = SEEK_SET;
    // The zero l_start and l_len cover the whole file, however it grows.
    while (::fcntl(fd, F_OFD_SETLKW, &whole) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

}  // namespace platform
