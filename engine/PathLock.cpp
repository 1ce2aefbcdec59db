#include "engine/PathLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/JobPaths.h"
#include "platform/FileLock.h"
#include "platform/FileSystemKind.h"
#include "platform/FileUtil.h"

namespace engine {

namespace {

// The folder lock is refused in a way the lock file may get around: NFS
// and SMB clients (EBADF on a descriptor not open for writing, ENOLCK
// without a lock service), file systems without flock (EINVAL,
// EOPNOTSUPP), and a folder that may be written but not read (EACCES).
bool FolderLockRefused(int err)
{
    return platform::LockRefused(err) || err == EACCES;
}

std::string LockFilePath(const std::string& folder)
{
    return (folder == "/" ? "" : folder) + "/" + PathLock::kLockFileName;
}

// Only an empty regular file is ours: the program never writes into it,
// so anything else under the name is a user's.
bool OurLockFile(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

}  // namespace

PathLock::~PathLock() { Release(); }

void PathLock::Release()
{
    // Closing drops the flock and the record lock.
    m_file.Reset();
    m_folder.Reset();
}

bool PathLock::Acquire(const std::string& plainPath, std::string* error)
{
    Release();
    const std::string folder = JobPaths::From(plainPath).parent;
    int err = 0;
    if (LockFolder(folder, err)) {
        JoinLockFile(folder);
        return true;
    }
    std::string why = "the job lock on " + folder + " cannot be taken: " + platform::ErrnoText(err);
    if (FolderLockRefused(err) && LockFile(folder, why))
        return true;
    if (error)
        *error = why;
    return false;
}

bool PathLock::LockFolder(const std::string& folder, int& err)
{
    platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() < 0) {
        err = errno;
        return false;
    }
    while (::flock(fd.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            err = errno;
            return false;
        }
    }
    m_folder = std::move(fd);
    return true;
}

bool PathLock::LockFile(const std::string& folder, std::string& error)
{
    const std::string path = LockFilePath(folder);
    // Readable and writable by whoever may write the folder: every user
    // who works there takes the same lock.
    platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    // A link, a folder or anything but an empty file under the name: a user's.
    if ((fd.Get() < 0 && (errno == ELOOP || errno == EISDIR)) || (fd.Get() >= 0 && !OurLockFile(fd.Get()))) {
        error = path + " has the name of the program's job lock file but the program did not make it; it was left "
                "alone (move or rename it, then try again)";
        return false;
    }
    if (fd.Get() >= 0 && platform::LockRecordWaiting(fd.Get(), true)) {
        m_file = std::move(fd);
        return true;
    }
    const int err = errno;
    const platform::FileSystemKind kind = platform::FileSystemOf(folder);
    error += "; nor on " + path + ": " + platform::ErrnoText(err) + " (the folder is on a " + kind.name +
             " file system: look at " + kind.lockOption + ")";
    return false;
}

void PathLock::JoinLockFile(const std::string& folder)
{
    // A shared lock needs only read access; a job on the lock file holds
    // it exclusively, so the two wait for each other. Where it cannot be
    // had (no such file, a user's file, no record locks) the folder lock
    // alone decides, as it does for every job that can take it.
    platform::UniqueFd fd(::open(LockFilePath(folder).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() >= 0 && OurLockFile(fd.Get()) && platform::LockRecordWaiting(fd.Get(), false))
        m_file = std::move(fd);
}

}  // namespace engine
