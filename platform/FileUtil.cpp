#include "platform/FileUtil.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

PathKind KindOf(const struct stat& st)
{
    if (S_ISREG(st.st_mode))
        return PathKind::File;
    if (S_ISDIR(st.st_mode))
        return PathKind::Folder;
    if (S_ISLNK(st.st_mode))
        return PathKind::Symlink;
    return PathKind::Special;
}

std::string ParentOf(const std::string& path)
{
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

PathKind GetPathKind(const std::string& path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0)
        return PathKind::Missing;
    return KindOf(st);
}

PathKind GetTargetKind(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return PathKind::Missing;
    return KindOf(st);
}

bool PathExists(const std::string& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

std::uint32_t GetAttributes(const std::string& path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0)
        return kAttrInvalid;
    std::uint32_t attrs = 0;
    if (S_ISDIR(st.st_mode))
        attrs |= kAttrDirectory;
    if ((st.st_mode & S_IWUSR) == 0)
        attrs |= kAttrReadOnly;
    std::string::size_type slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!name.empty() && name[0] == '.' && name != "." && name != "..")
        attrs |= kAttrHidden;
    return attrs;
}

bool AtomicReplaceFile(const std::string& path, const std::string& bytes, unsigned mode)
{
    // A unique name in the same folder, so the rename stays on one file system.
    std::random_device rd;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 07777);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // The umask may have narrowed the mode; the caller's mode is what counts.
    bool ok = ::fchmod(fd, mode & 07777) == 0 && WriteAll(fd, bytes) && FsyncFd(fd);
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    }
    FsyncParentDir(path);
    return true;
}

std::string KindText(PathKind kind)
{
    switch (kind) {
    case PathKind::File: return "a file";
    case PathKind::Folder: return "a folder";
    case PathKind::Symlink: return "a symbolic link";
    case PathKind::Special: return "a special file";
    case PathKind::Missing: break;
    }
    return "missing";
}

std::string LinkTarget(const std::string& path)
{
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

bool FsyncFd(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

namespace {

// Opens read-only with the extra flags and fsyncs; errno tells why it failed.
bool FsyncOpened(const std::string& path, int flags)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        return false;
    bool ok = FsyncFd(fd);
    int saved = errno;
    // Some file systems (FUSE exFAT, ntfs-3g, several network shares)
    // answer EINVAL to a folder's fsync: they keep no folder state that
    // could be made durable apart from its files, so there is nothing left
    // to wait for.
    struct stat st {};
    if (!ok && saved == EINVAL && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        ok = true;
    ::close(fd);
    errno = saved;
    return ok;
}

}  // namespace

bool FsyncPath(const std::string& path)
{
    return FsyncOpened(path, 0);
}

bool FsyncParentDir(const std::string& path)
{
    if (FsyncOpened(ParentOf(path), O_DIRECTORY))
        return true;
    if (errno != EACCES)
        return false;
    // A folder that may be written but not read (a drop folder) cannot be
    // opened; syncing its whole file system through the entry itself
    // makes the entry durable all the same.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        errno = EACCES;
        return false;
    }
    const bool ok = ::syncfs(fd) == 0;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

std::string StripTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool MakeDirs(const std::string& path, unsigned mode)
{
    if (path.empty())
        return false;
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        errno = ENOTDIR;
        return false;
    }
    std::string parent = ParentOf(path);
    if (parent != path && !MakeDirs(parent, mode))
        return false;
    if (::mkdir(path.c_str(), mode & 07777) != 0 && errno != EEXIST)
        return false;
    return true;
}

std::string ErrnoText(int err)
{
    char buf[256];
    // GNU strerror_r: returns the text, which may or may not be in buf.
    const char* text = ::strerror_r(err, buf, sizeof buf);
    return text ? text : "error " + std::to_string(err);
}

}  // namespace platform
