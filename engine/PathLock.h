#pragma once
// Keeps two jobs from working on one item at once, in this process or in
// any other, whatever their user, runtime folder or spelling of the path:
// an flock on the folder that holds the item. Every path that reaches the
// item reaches that folder (bind mounts and links included), so every job
// sees the lock. Jobs on items of one folder take turns.
#include <string>

namespace engine {

class PathLock {
public:
    PathLock() = default;
    ~PathLock();
    PathLock(const PathLock&) = delete;
    PathLock& operator=(const PathLock&) = delete;

    // Blocks until no other job holds the item's folder. False (with
    // `error` set) when the folder cannot be opened.
    bool Acquire(const std::string& plainPath, std::string* error = nullptr);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace engine
