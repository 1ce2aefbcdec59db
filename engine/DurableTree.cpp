#include "engine/DurableTree.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/FileSystemKind.h"
#include "platform/FileUtil.h"
#include "platform/ParallelFor.h"

namespace engine {

namespace {

// A file the owner may not read (mode 0200, 0000) cannot be opened to be
// fsynced; such a path is left to one syncfs at the end.
bool SyncAll(const std::vector<std::string>& paths, std::string* error, int* errorCode, std::atomic<bool>& unreadable)
{
    std::mutex mutex;
    // fsync mostly waits for the disk: more threads than cores pay off.
    return platform::ParallelFor(paths.size(), platform::DiskWaitThreads(),
                                 [&](std::size_t i, unsigned) {
                                     if (platform::FsyncPath(paths[i]))
                                         return true;
                                     const int err = errno;
                                     if (err == EACCES) {
                                         unreadable = true;
                                         return true;
                                     }
                                     std::lock_guard<std::mutex> lock(mutex);
                                     if (*errorCode == 0) {
                                         *errorCode = err;
                                         if (error)
                                             *error = paths[i] + ": " + platform::ErrnoText(err);
                                     }
                                     return false;
                                 },
                                 platform::WorkerGroup::Kind::DiskWait);
}

// From this many paths on, one syncfs costs less than an fsync of each.
constexpr std::size_t kOneSyncFrom = 64;

}  // namespace

bool DurableByOneSync(int top, std::size_t paths)
{
    return paths >= kOneSyncFrom && platform::SyncfsCoversWrites(top);
}

bool MakeDurableAtOnce(int top, const std::string& shown, std::string* error)
{
    if (::syncfs(top) == 0)
        return true;
    const int err = errno;
    if (error)
        *error = shown + ": " + platform::ErrnoText(err);
    errno = err;
    return false;
}

bool MakeDurable(const std::vector<std::string>& files, const std::vector<std::string>& folders, std::string* error)
{
    int err = 0;
    std::atomic<bool> unreadable{false};
    // Files before the folders that name them.
    bool ok = SyncAll(files, error, &err, unreadable) && SyncAll(folders, error, &err, unreadable);
    if (ok && unreadable && !folders.empty()) {
        const int fd = ::open(folders.front().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = fd >= 0 && ::syncfs(fd) == 0;
        err = errno;
        if (fd >= 0)
            ::close(fd);
        if (!ok && error)
            *error = folders.front() + ": " + platform::ErrnoText(err);
    }
    if (!ok)
        errno = err;
    return ok;
}

}  // namespace engine
