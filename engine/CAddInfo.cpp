#include "engine/CAddInfo.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace engine {

namespace {

// What lstat said, without the mount-point test (a folder only).
void Describe(const struct stat& st, CAddInfo& info)
{
    info.folder = S_ISDIR(st.st_mode);
    info.kind = S_ISDIR(st.st_mode) ? platform::PathKind::Folder
              : S_ISREG(st.st_mode) ? platform::PathKind::File
              : S_ISLNK(st.st_mode) ? platform::PathKind::Symlink
                                    : platform::PathKind::Special;
    info.fullSize = info.folder ? 0 : static_cast<std::uint64_t>(st.st_size);
    info.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    info.ctimeNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    info.inode = st.st_ino;
    info.device = st.st_dev;
    info.mode = st.st_mode & 07777;
    info.mountRoot = false;
}

}  // namespace

bool DescribePath(const std::string& path, CAddInfo& info)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    info.path = path;
    Describe(st, info);
    if (info.folder) {
        // A mount point cannot be removed, so a lock could never finish.
        struct statx stx {};
        if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &stx) == 0)
            info.mountRoot = (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                             (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
    return true;
}

bool SameState(const CAddInfo& was, const CAddInfo& now)
{
    // An edit whose modification time was set back (touch -r, cp -p, rsync
    // -t) still moves the status-change time.
    if (now.kind != was.kind || now.inode != was.inode || now.device != was.device || now.ctimeNs != was.ctimeNs)
        return false;
    return was.folder || (now.fullSize == was.fullSize && now.mtimeNs == was.mtimeNs);
}

bool SameAsOnDisk(const CAddInfo& info)
{
    struct stat st {};
    if (::lstat(info.c_path(), &st) != 0)
        return false;
    // No mount-point test: SameState does not look at it.
    CAddInfo now;
    Describe(st, now);
    return SameState(info, now);
}

}  // namespace engine
