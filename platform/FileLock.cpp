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
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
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
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    if (!Flock(fd, LOCK_EX | LOCK_NB)) {
        int saved = errno;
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
    int fd = ::open(lockFilePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (!Flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB))) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    m_fd = fd;
    return true;
}

void FileLock::Release()
{
    if (m_fd >= 0) {
        // Closing the only descriptor drops the flock.
        ::close(m_fd);
        m_fd = -1;
    }
}

}  // namespace platform
