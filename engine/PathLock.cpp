#include "engine/PathLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/HelperFiles.h"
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

enum class LockFileKind { Users, Empty, Stamped };

// The program writes only its signature into the file; an empty one is a
// job's that has not written it yet (or an earlier version's). Anything
// else under the name is a user's.
LockFileKind KindOf(int fd)
{
    struct stat st {};
    const size_t stampSize = std::strlen(HelperFiles::kSignature);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return LockFileKind::Users;
    if (st.st_size == 0)
        return LockFileKind::Empty;
    char bytes[64] = {};
    if (static_cast<size_t>(st.st_size) == stampSize &&
        ::pread(fd, bytes, stampSize, 0) == static_cast<ssize_t>(stampSize) &&
        std::memcmp(bytes, HelperFiles::kSignature, stampSize) == 0)
        return LockFileKind::Stamped;
    return LockFileKind::Users;
}

// Whether the name still leads to the file behind `fd`: a holder removes
// the file before letting go, so a job that waited on it may hold a file
// no one else will ever lock.
bool StillAtName(int fd, const std::string& path)
{
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

PathLock::~PathLock() { Release(); }

void PathLock::Release()
{
    // Removed while still locked, so no job can hold it once it is gone.
    // An empty one is what a crash or a power cut leaves of the program's
    // own (it holds no byte of anyone's); a user's file is never removed.
    if (!m_filePath.empty() && m_file.Get() >= 0 && KindOf(m_file.Get()) != LockFileKind::Users &&
        StillAtName(m_file.Get(), m_filePath))
        ::unlink(m_filePath.c_str());
    m_filePath.clear();
    // Closing drops the flock and the record lock.
    m_file.Reset();
    m_folder.Reset();
}

bool PathLock::Acquire(const std::string& plainPath, std::string* error)
{
    Release();
    const std::string folder = JobPaths::From(plainPath).parent;
    int err = 0;
    std::string why;
    if (LockFolder(folder, err)) {
        LockFile(folder, false, why);
        return true;
    }
    why = "the job lock on " + folder + " cannot be taken: " + platform::ErrnoText(err);
    if (FolderLockRefused(err) && LockFile(folder, true, why))
        return true;
    if (error)
        *error = why;
    return false;
}

bool PathLock::Busy(const std::string& folder)
{
    platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0 && ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return true;
    // Where the folder cannot be locked, a job on the lock file holds it
    // for as long as it is there.
    fd.Reset(::open(LockFilePath(folder).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    return fd.Get() >= 0 && KindOf(fd.Get()) != LockFileKind::Users && ::fcntl(fd.Get(), F_OFD_GETLK, &probe) == 0 &&
           probe.l_type != F_UNLCK;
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

bool PathLock::LockFile(const std::string& folder, bool required, std::string& error)
{
    const std::string path = LockFilePath(folder);
    for (;;) {
        // Made by this job, or there before it.
        platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        const bool made = fd.Get() >= 0;
        if (made)
            ::fchmod(fd.Get(), 0666);  // every user who works in the folder takes the same lock
        else if (errno == EEXIST)
            fd.Reset(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        bool exclusive = true;
        if (fd.Get() < 0 && errno == EACCES && !required) {
            // Another user's lock file this one may only read: beside the
            // folder lock a shared lock still waits for a job holding it.
            fd.Reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
            exclusive = false;
        }
        if (fd.Get() < 0 && errno == ENOENT)
            continue;  // removed between the two opens
        // A link, a folder or anything but the program's own file: a user's.
        if ((fd.Get() < 0 && (errno == ELOOP || errno == EISDIR)) ||
            (fd.Get() >= 0 && KindOf(fd.Get()) == LockFileKind::Users)) {
            error = path + " has the name of the program's job lock file but the program did not make it; it was "
                           "left alone (move or rename it, then try again)";
            return false;
        }
        if (fd.Get() < 0 || !platform::LockRecordWaiting(fd.Get(), exclusive)) {
            const int err = errno;
            if (made)
                ::unlink(path.c_str());
            if (required) {
                const platform::FileSystemKind kind = platform::FileSystemOf(folder);
                error += "; nor on " + path + ": " + platform::ErrnoText(err) + " (the folder is on a " + kind.name +
                         " file system: look at " + kind.lockOption + ")";
            }
            return false;
        }
        if (!StillAtName(fd.Get(), path))
            continue;  // its holder removed it while this job waited
        // The stamp says the program made it, to whoever finds it inside an
        // item it locks; the job holding it removes it when it lets go.
        if (made)
            (void)!::pwrite(fd.Get(), HelperFiles::kSignature, std::strlen(HelperFiles::kSignature), 0);
        if (exclusive)
            m_filePath = path;
        m_file = std::move(fd);
        return true;
    }
}

}  // namespace engine
