// Preloaded into the program under test: tells tervax-cutfs about syncfs(2),
// which the kernel does not pass on to a FUSE file system, then syncs as
// usual. Reading the attribute on any other file system fails harmlessly.
// With CUTFS_AS_LOCAL_DISK set, fstatfs calls tervax-cutfs an ext4 disk, so
// that the program makes a large tree durable as it does on a local disk.
#include <dlfcn.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern "C" int syncfs(int fd)
{
    char answer[1];
    if (::fgetxattr(fd, "user.cutfs.syncfs", answer, sizeof answer) < 0 && errno == EIO)
        return -1;  // the power is gone
    using Real = int (*)(int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "syncfs"));
    return real ? real(fd) : 0;
}

extern "C" int fstatfs(int fd, struct statfs* info)
{
    using Real = int (*)(int, struct statfs*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fstatfs"));
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    const int result = real(fd, info);
    constexpr long kFuse = 0x65735546, kExt4 = 0xEF53;
    if (result == 0 && info->f_type == kFuse && std::getenv("CUTFS_AS_LOCAL_DISK"))
        info->f_type = kExt4;
    return result;
}
