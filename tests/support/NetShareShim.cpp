// Preloaded into the programs under test: makes every file system behave
// as an NFS client does towards the program. TERVAX_NET_SHARE lists what
// is refused: "flock" (on a folder, and an exclusive one on a descriptor
// not open for writing: EBADF), "rename" (RENAME_NOREPLACE: EINVAL),
// "fsync" (on a folder: EINVAL), "record" (record locks: ENOLCK, as with
// no lock service).
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

bool Refuses(const char* what)
{
    const char* list = std::getenv("TERVAX_NET_SHARE");
    return list && std::strstr(list, what);
}

bool IsFolder(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

template <typename Fn>
Fn Real(const char* name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int flock(int fd, int operation)
{
    if (Refuses("flock")) {
        const int mode = ::fcntl(fd, F_GETFL);
        if (IsFolder(fd) || ((operation & LOCK_EX) && mode >= 0 && (mode & O_ACCMODE) == O_RDONLY)) {
            errno = EBADF;
            return -1;
        }
    }
    static const auto real = Real<int (*)(int, int)>("flock");
    return real(fd, operation);
}

extern "C" int renameat2(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned flags)
{
    if (Refuses("rename") && (flags & RENAME_NOREPLACE)) {
        errno = EINVAL;
        return -1;
    }
    static const auto real = Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return real(oldDir, oldPath, newDir, newPath, flags);
}

extern "C" int fsync(int fd)
{
    if (Refuses("fsync") && IsFolder(fd)) {
        errno = EINVAL;
        return -1;
    }
    static const auto real = Real<int (*)(int)>("fsync");
    return real(fd);
}

extern "C" int fcntl(int fd, int command, ...)
{
    va_list args;
    va_start(args, command);
    void* argument = va_arg(args, void*);
    va_end(args);
    const bool record = command == F_SETLK || command == F_SETLKW || command == F_OFD_SETLK || command == F_OFD_SETLKW;
    if (record && Refuses("record")) {
        errno = ENOLCK;
        return -1;
    }
    static const auto real = Real<int (*)(int, int, void*)>("fcntl");
    return real(fd, command, argument);
}
