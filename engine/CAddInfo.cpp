#include "engine/CAddInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace engine {

namespace {

// What statx said of a path, not following a link.
void Describe(const struct statx& st, CAddInfo& info)
{
    const mode_t mode = st.stx_mode;
    info.folder = S_ISDIR(mode);
    info.kind = S_ISDIR(mode) ? platform::PathKind::Folder
              : S_ISREG(mode) ? platform::PathKind::File
              : S_ISLNK(mode) ? platform::PathKind::Symlink
                              : platform::PathKind::Special;
    info.fullSize = info.folder ? 0 : st.stx_size;
    info.mtimeNs = static_cast<std::int64_t>(st.stx_mtime.tv_sec) * 1000000000 + st.stx_mtime.tv_nsec;
    info.ctimeNs = static_cast<std::int64_t>(st.stx_ctime.tv_sec) * 1000000000 + st.stx_ctime.tv_nsec;
    info.inode = st.stx_ino;
    info.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    info.mode = mode & 07777;
    // A mount point cannot be removed, so a lock could never finish.
    info.mountRoot = info.folder && (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                     (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

bool StatAt(int folder, const char* name, struct statx& st)
{
    constexpr unsigned kWanted = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;
    return ::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kWanted, &st) == 0;
}

}  // namespace

bool DescribePath(const std::string& path, CAddInfo& info)
{
    return DescribeAt(AT_FDCWD, path.c_str(), path, info);
}

bool DescribeAt(int folder, const char* name, const std::string& path, CAddInfo& info)
{
    struct statx st {};
    if (!StatAt(folder, name, st))
        return false;
    info.path = path;
    Describe(st, info);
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
    struct statx st {};
    if (!StatAt(AT_FDCWD, info.c_path(), st))
        return false;
    CAddInfo now;
    Describe(st, now);
    return SameState(info, now);
}

}  // namespace engine
