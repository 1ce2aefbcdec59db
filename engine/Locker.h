#pragma once
// The held-archive table: every archive of a locked item is kept open with
// an exclusive flock while the program runs, so that other copies of the
// program and cooperating tools leave it alone. One table per process.
#include <map>
#include <mutex>
#include <string>

#include "platform/FileLock.h"

namespace engine {

class Locker {
public:
    static Locker& Instance();

    Locker() = default;
    Locker(const Locker&) = delete;
    Locker& operator=(const Locker&) = delete;

    // Opens the archive and takes a non-blocking exclusive flock when the
    // path is not held yet; nothing when that fails (in use, no access).
    void Hold(const std::string& archivePath);
    // Closes the held archive, if any.
    void Release(const std::string& archivePath);
    bool IsHeld(const std::string& archivePath) const;
    void Clear();

private:
    // Paths compare exactly, as the file system does. Workers release while
    // the user-interface thread holds, hence the mutex.
    mutable std::mutex m_mutex;
    std::map<std::string, platform::FileLock> m_held;
};

}  // namespace engine
