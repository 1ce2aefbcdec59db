#pragma once
// Advisory lock that keeps two jobs for the same item from running at the
// same time, in this process or in another one: an flock on a lock file
// named after a hash of the item's plain path, in the runtime folder.
#include <string>

#include "platform/FileLock.h"

namespace engine {

class PathLock {
public:
    PathLock() = default;
    // Blocks until no other job holds the item. False (with `error` set)
    // when the lock file cannot be made.
    bool Acquire(const std::string& plainPath, std::string* error = nullptr);
    void Release() { m_lock.Release(); }
    bool IsHeld() const { return m_lock.IsHeld(); }

    // The lock file used for a plain path (the folder is resolved, so two
    // spellings of the same item share one lock).
    static std::string LockFileFor(const std::string& plainPath);

private:
    platform::FileLock m_lock;
};

}  // namespace engine
