#include "platform/MoveNoReplace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// Hard links are not supported here: the file system has none (FAT,
// exFAT) or forbids them (EPERM on some FUSE and network file systems).
bool NoHardLinks(int err)
{
    return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK || err == EXDEV;
}

int RenameIfFree(const std::string& from, const std::string& to)
{
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT)
        return -1;
    return ::rename(from.c_str(), to.c_str());
}

}  // namespace

bool NoReplaceFlagRefused(int err)
{
    return err == EINVAL || err == ENOSYS;
}

int MoveWithoutNoReplaceFlag(const std::string& from, const std::string& to)
{
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
        return -1;
    if (S_ISDIR(st.st_mode))
        return RenameIfFree(from, to);
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (!NoHardLinks(errno))
            return -1;
        return RenameIfFree(from, to);
    }
    // Both names now reach the file; dropping the old one cannot fail for
    // a reason the link did not already rule out, and if it does the file
    // is still whole under both names.
    if (::unlink(from.c_str()) != 0) {
        const int err = errno;
        ::unlink(to.c_str());
        errno = err;
        return -1;
    }
    return 0;
}

int MoveNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (!NoReplaceFlagRefused(errno))
        return -1;
    // EINVAL is also the answer for a folder moved below itself; the
    // fallback's rename gives the same answer then.
    return MoveWithoutNoReplaceFlag(from, to);
}

}  // namespace platform
