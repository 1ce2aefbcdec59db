// Preloaded into the program under test: tells tervax-cutfs about syncfs(2),
// which the kernel does not pass on to a FUSE file system, then syncs as
// usual. Reading the attribute on any other file system fails harmlessly.
#include <dlfcn.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

extern "C" int syncfs(int fd)
{
    char answer[1];
    if (::fgetxattr(fd, "user.cutfs.syncfs", answer, sizeof answer) < 0 && errno == EIO)
        return -1;  // the power is gone
    using Real = int (*)(int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "syncfs"));
    return real ? real(fd) : 0;
}
