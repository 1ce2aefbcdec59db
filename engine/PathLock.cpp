#include "engine/PathLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "engine/HelperFiles.h"
#include "engine/HelperKey.h"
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

// Ours: made by a job of this user (its stamp proves it). Empty: this
// user's file with nothing in it, what a crash leaves between making the
// file and stamping it. Others: another user's (where the disk keeps
// owners). Users: anything else under the name, never written or removed.
enum class LockFileKind { Ours, Empty, Others, Users };

LockFileKind KindOf(int fd, const std::string& path)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return LockFileKind::Users;
    if (platform::KeepsOwners(path) && st.st_uid != ::geteuid())
        return LockFileKind::Others;
    if (HelperFiles::JobLockProven(fd, path))
        return LockFileKind::Ours;
    return st.st_size == 0 && HelperKey::OwnedByUser(path, st) ? LockFileKind::Empty : LockFileKind::Users;
}

// Whether some process holds a lock on the file behind `fd`.
bool Held(int fd)
{
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

std::string LeftAlone(const std::string& path)
{
    return path + " has the name of the program's job lock file but was not made by this program for you; it was left "
                  "alone (move or rename it, then try again)";
}

std::string HeldText(const std::string& folder, const std::string& holder)
{
    return "the job lock on " + folder + " cannot be taken: " + holder;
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
    // own (it holds no byte of anyone's); no one else's file is removed.
    if (!m_filePath.empty() && m_file.Get() >= 0 && StillAtName(m_file.Get(), m_filePath)) {
        const LockFileKind kind = KindOf(m_file.Get(), m_filePath);
        if (kind == LockFileKind::Ours || kind == LockFileKind::Empty)
            ::unlink(m_filePath.c_str());
    }
    m_filePath.clear();
    // Closing drops the flock and the record lock.
    m_file.Reset();
    m_folder.Reset();
}

bool PathLock::Acquire(const std::string& plainPath, std::string* error)
{
    std::string why;
    const bool taken = Take(plainPath, nullptr, why) == Taken::Yes;
    if (!taken && error)
        *error = why;
    return taken;
}

PathLock::Taken PathLock::Take(const std::string& plainPath, const CancelToken* stop, std::string& error)
{
    Release();
    // Every work file a job makes carries the user's secret: without it the
    // job cannot begin, and nothing is made.
    if (!HelperKey::Ready(&error))
        return Taken::No;
    const std::string folder = JobPaths::From(plainPath).parent;
    int err = 0;
    std::string holder;
    switch (LockFolder(folder, stop, err, holder)) {
    case LockWait::Result::Got: {
        const Taken file = LockFile(folder, false, stop, error);
        if (file != Taken::Stopped && !(file == Taken::No && !error.empty()))
            return error.clear(), Taken::Yes;
        Release();
        return file;
    }
    case LockWait::Result::Cancelled:
        return Taken::Stopped;
    case LockWait::Result::HeldByOther:
        error = HeldText(folder, holder);
        return Taken::No;
    case LockWait::Result::Refused:
        break;
    }
    error = "the job lock on " + folder + " cannot be taken: " + platform::ErrnoText(err);
    if (!FolderLockRefused(err))
        return Taken::No;
    const Taken file = LockFile(folder, true, stop, error);
    if (file != Taken::Yes)
        Release();
    return file;
}

bool PathLock::Busy(const std::string& folder)
{
    platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0 && ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return true;
    // Where the folder cannot be locked, a job on the lock file holds it
    // for as long as it is there.
    fd.Reset(::open(LockFilePath(folder).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    return fd.Get() >= 0 && ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) && Held(fd.Get());
}

LockWait::Result PathLock::LockFolder(const std::string& folder, const CancelToken* stop, int& err, std::string& holder)
{
    platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() < 0) {
        err = errno;
        return LockWait::Result::Refused;
    }
    const LockWait::Result result = LockWait::Wait(fd.Get(), LockWait::Form::Folder, stop, std::nullopt, holder, err);
    if (result == LockWait::Result::Got)
        m_folder = std::move(fd);
    return result;
}

PathLock::Taken PathLock::LockFile(const std::string& folder, bool required, const CancelToken* stop,
                                   std::string& error)
{
    // Beside a folder lock, `error` is set only for what must stop the job.
    const std::string path = LockFilePath(folder);
    const std::string refused = error;
    for (;;) {
        // Made by this job, or there before it.
        platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        const bool made = fd.Get() >= 0;
        if (made)
            ::fchmod(fd.Get(), 0644);  // others wait on it with a shared lock; only its maker writes it
        else if (errno == EEXIST)
            fd.Reset(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (fd.Get() < 0 && errno == EACCES)
            fd.Reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (fd.Get() < 0 && errno == ENOENT)
            continue;  // removed between the two opens
        // A link or a folder: a user's.
        if (fd.Get() < 0 && (errno == ELOOP || errno == EISDIR)) {
            if (required)
                error = LeftAlone(path);
            return Taken::No;
        }
        const int openErr = errno;
        const LockFileKind kind = fd.Get() < 0 ? LockFileKind::Users : made ? LockFileKind::Empty : KindOf(fd.Get(), path);
        // Exclusive on a file of this user's jobs; shared on anyone else's
        // that a job holds, which waits for that job without writing a byte.
        const bool exclusive = kind == LockFileKind::Ours || kind == LockFileKind::Empty;
        if (fd.Get() >= 0 && kind == LockFileKind::Users && !Held(fd.Get())) {
            if (required)
                error = LeftAlone(path);
            return Taken::No;
        }
        std::optional<uid_t> owner;
        struct stat st {};
        if (fd.Get() >= 0 && ::fstat(fd.Get(), &st) == 0 && platform::KeepsOwners(path))
            owner = st.st_uid;
        std::string holder;
        int err = openErr;
        const LockWait::Result result =
            fd.Get() < 0 ? LockWait::Result::Refused
                         : LockWait::Wait(fd.Get(), exclusive ? LockWait::Form::RecordExclusive : LockWait::Form::RecordShared,
                                          stop, owner, holder, err);
        if (result != LockWait::Result::Got && made)
            ::unlink(path.c_str());
        if (result == LockWait::Result::Cancelled)
            return Taken::Stopped;
        if (result == LockWait::Result::HeldByOther) {
            error = HeldText(folder, holder);
            return Taken::No;
        }
        if (result == LockWait::Result::Refused) {
            if (required) {
                const platform::FileSystemKind fsKind = platform::FileSystemOf(folder);
                error = refused + "; nor on " + path + ": " + platform::ErrnoText(err) + " (the folder is on a " +
                        fsKind.name + " file system: look at " + fsKind.lockOption + ")";
            }
            return Taken::No;
        }
        if (!StillAtName(fd.Get(), path))
            continue;  // its holder removed it while this job waited
        if (!exclusive) {
            // Another user's file no job holds any more: it keeps no one out
            // and is not this job's to remove. Beside the folder lock it is
            // enough to have waited for its job.
            if (required) {
                error = LeftAlone(path);
                return Taken::No;
            }
            m_file = std::move(fd);
            return Taken::Yes;
        }
        // The stamp says this user's job made it, to whoever finds it inside
        // an item it locks; the job holding it removes it when it lets go.
        if (kind == LockFileKind::Empty) {
            std::string stamp;
            try {
                stamp = HelperFiles::JobLockStamp(path);
            } catch (const std::runtime_error& e) {
                ::unlink(path.c_str());
                error = e.what();
                return Taken::No;
            }
            (void)!::pwrite(fd.Get(), stamp.data(), stamp.size(), 0);
        }
        m_filePath = path;
        m_file = std::move(fd);
        return Taken::Yes;
    }
}

}  // namespace engine
