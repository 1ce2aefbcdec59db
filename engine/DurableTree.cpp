#include "engine/DurableTree.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/FileUtil.h"

namespace engine {

namespace {

// A file the owner may not read (mode 0200, 0000) cannot be opened to be
// fsynced; such a path is left to one syncfs at the end.
bool SyncAll(const std::vector<std::string>& paths, std::string* error, int* errorCode, std::atomic<bool>& unreadable)
{
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    auto work = [&] {
        for (std::size_t i = next.fetch_add(1); i < paths.size() && !failed; i = next.fetch_add(1)) {
            if (platform::FsyncPath(paths[i]))
                continue;
            const int err = errno;
            if (err == EACCES) {
                unreadable = true;
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex);
            if (!failed.exchange(true)) {
                *errorCode = err;
                if (error)
                    *error = paths[i] + ": " + platform::ErrnoText(err);
            }
        }
    };
    // fsync mostly waits for the disk: more threads than cores pay off.
    const unsigned threads = static_cast<unsigned>(
        std::min<std::size_t>(std::clamp(std::thread::hardware_concurrency() * 2, 2u, 16u), paths.size()));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads, same work
        }
    }
    work();
    for (auto& t : pool)
        t.join();
    return !failed;
}

}  // namespace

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
