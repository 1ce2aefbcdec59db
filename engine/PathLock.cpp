#include "engine/PathLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "engine/JobPaths.h"
#include "platform/FileUtil.h"

namespace engine {

PathLock::~PathLock() { Release(); }

void PathLock::Release()
{
    if (m_fd >= 0)
        ::close(m_fd);  // drops the flock
    m_fd = -1;
}

bool PathLock::Acquire(const std::string& plainPath, std::string* error)
{
    Release();
    const std::string folder = JobPaths::From(plainPath).parent;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int result = fd < 0 ? -1 : 0;
    if (fd >= 0)
        while ((result = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
    if (result != 0) {
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        if (error)
            *error = "the job lock on " + folder + " cannot be taken: " + platform::ErrnoText(err);
        return false;
    }
    m_fd = fd;
    return true;
}

}  // namespace engine
