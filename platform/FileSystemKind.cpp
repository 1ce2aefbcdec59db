/*
 * Classifies the file system under a path or descriptor by its statfs type number. FileSystemOf
 * names it together with the mount options to check when locking fails, KeepsOwners tells whether
 * it keeps file owners, and SyncfsCoversWrites answers true only for a kernel of at least 5.8 on
 * one of its listed types. Each compares only the low 32 bits of f_type.
 */
#include "platform/FileSystemKind.h"

#include <sys/utsname.h>
#include <sys/vfs.h>

#include <cstdio>

namespace platform {

FileSystemKind FileSystemOf(const std::string& path)
{
    struct statfs info {};
    // Without statfs the kind is unknown, and the generic advice is given.
    if (::statfs(path.c_str(), &info) != 0)
        return {"unknown", "the mount options that turn locking off"};
    struct Known {
        unsigned long type;
        const char* name;
        const char* option;
    };
    static const Known known[] = {
        {0x6969, "nfs",
         "the 'nolock' and 'local_lock=' mount options, and whether the server's lock service (lockd/statd) answers"},
        {0xFF534D42, "cifs", "the 'nobrl' mount option"},
        {0xFE534D42, "smb3", "the 'nobrl' mount option"},
        {0x517B, "smbfs", "the 'nobrl' mount option"},
        {0x65735546, "fuse", "whether the FUSE file system supports POSIX locks (its own options)"},
        {0x9123683E, "btrfs", "the mount options that turn locking off"},
        {0xEF53, "ext4", "the mount options that turn locking off"},
        {0x01021994, "tmpfs", "the mount options that turn locking off"},
    };
    // Keeping the low 32 bits lets a sign-extended value still match: 0xFFFFFFFFFF534D42 becomes
    // 0xFF534D42.
    const auto type = static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFul;
    for (const auto& k : known)
        if (k.type == type)
            return {k.name, k.option};
    char hex[32];
    // An unlisted type is named by its number, for example "type 0x1234".
    std::snprintf(hex, sizeof hex, "type 0x%lx", type);
    return {hex, "the mount options that turn locking off"};
}

bool KeepsOwners(const std::string& path)
{
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0)
        return true;  // the stricter rule
    switch (static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFul) {
    case 0x4d44:      // FAT
    case 0x2011BAB0:  // exFAT
    case 0x5346544e:  // NTFS (the old kernel driver)
    case 0x7366746e:  // NTFS (ntfs3)
    case 0xFF534D42:  // cifs
    case 0xFE534D42:  // smb3
    case 0x517B:      // smbfs
    case 0x65735546:  // FUSE: ntfs-3g, exFAT, sshfs, SMB
        return false;
    default:
        return true;
    }
}

bool SyncfsCoversWrites(int fd)
{
    struct utsname system {};
    int major = 0, minor = 0;
    // Compares versions as major*1000+minor: 5.8 gives 5008 and passes, 5.10 gives 5010 and
    // passes, and 4.19 gives 4019 and fails; an unparsable release also fails.
    if (::uname(&system) != 0 || std::sscanf(system.release, "%d.%d", &major, &minor) != 2 ||
        major * 1000 + minor < 5008)
        return false;
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFul) {
    case 0xEF53:      // ext2/3/4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0xF2F52010:  // f2fs
    case 0x01021994:  // tmpfs: nothing to write
        return true;
    default:
        return false;
    }
}

}  // namespace platform
