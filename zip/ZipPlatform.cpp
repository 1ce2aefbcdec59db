/*
 * POSIX file-system helpers for the archive library. Most report failure as a plain value (0,
 * false or an empty string). RemoveFile and RenameFile throw a CZipException instead when asked
 * to. Existence checks, modification times and ownership act on a symbolic link itself, through
 * lstat and the NOFOLLOW flags.
 */
#include "zip/ZipPlatform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "zip/ZipException.h"
#include "zip/ZipFileHeader.h"

namespace ZipPlatform {

int FileExists(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return 0;
    // Because lstat does not follow links, a link to a folder counts as 1, not -1.
    return S_ISDIR(st.st_mode) ? -1 : 1;
}

std::uint64_t GetFreeSpace(const std::string& path)
{
    struct statvfs sv {};
    if (::statvfs(path.c_str(), &sv) != 0)
        return 0;
    // f_bavail counts the blocks free to an unprivileged user, in units of f_frsize. A failed
    // statvfs reports 0, so MakeTempFileName passes that folder over whenever `required` is above
    // 0.
    return static_cast<std::uint64_t>(sv.f_bavail) * sv.f_frsize;
}

bool RemoveFile(const std::string& path, bool throwOnError)
{
    if (::unlink(path.c_str()) == 0)
        return true;
    if (throwOnError)
        ZipThrow(CZipException::notRemoved, path);
    return false;
}

bool RenameFile(const std::string& oldPath, const std::string& newPath, bool throwOnError)
{
    if (::rename(oldPath.c_str(), newPath.c_str()) == 0)
        return true;
    if (throwOnError)
        ZipThrow(CZipException::notRenamed, oldPath);
    return false;
}

bool GetFileModTime(const std::string& path, std::time_t& out)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    out = st.st_mtime;
    return true;
}

bool SetPathModTime(const std::string& path, std::time_t t)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_NOW;
    // -1 sets the modification time to now. The access time is set to now in every case.
    if (t == static_cast<std::time_t>(-1)) {
        times[1].tv_sec = 0;
        times[1].tv_nsec = UTIME_NOW;
    } else {
        times[1].tv_sec = t;
        times[1].tv_nsec = 0;
    }
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string MakeTempFileName(const std::string& folder, std::uint64_t required)
{
    const char* tmp = std::getenv("TMPDIR");
    // Tried in this order: the caller's folder, then TMPDIR (or "/tmp" when it is unset or empty),
    // then the current folder.
    const std::string candidates[3] = {folder, std::string((tmp && *tmp) ? tmp : "/tmp"), std::string(".")};
    for (const std::string& dir : candidates) {
        // A candidate must be an existing folder, not a link to one, with enough free bytes.
        if (dir.empty() || FileExists(dir) != -1 || GetFreeSpace(dir) < required)
            continue;
        std::string name = dir + (dir.back() == '/' ? "" : "/") + "ZARXXXXXX";
        // mkstemp replaces the six X's in place and creates the file exclusively, so the name is
        // unique. The descriptor is closed, and the empty file stays for the caller.
        const int fd = ::mkstemp(name.data());
        if (fd < 0)
            continue;
        ::close(fd);
        return name;
    }
    return {};
}

std::uint32_t CurrentUmask()
{
    // Read from the process status without changing it: setting it, even
    // briefly, would race with other threads creating files. Only where
    // that status is missing is it read by setting it back, once.
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                found = true;
                break;
            }
        std::fclose(f);
        if (found)
            return mask;
    }
    static std::once_flag once;
    static mode_t mask = 022;
    // umask can only be read by setting it, so the old value is restored at once. This runs once
    // per process; later changes to the mask are not seen on this path.
    std::call_once(once, [] {
        mask = ::umask(022);
        ::umask(mask);
    });
    return mask;
}

void ApplyOwner(const CZipFileHeader& header, int dirFd, const char* leaf)
{
    // Checked once per process: only an effective root changes ownership.
    static const bool root = ::geteuid() == 0;
    if (!root)
        return;
    const auto owner = header.GetOwner();
    if (!owner)
        return;
    // A failed change of owner is ignored, and the entry keeps the extracting user's owner.
    if (leaf)
        ::fchownat(dirFd, leaf, owner->uid, owner->gid, AT_SYMLINK_NOFOLLOW);
    else
        ::fchown(dirFd, owner->uid, owner->gid);
}

}  // namespace ZipPlatform
