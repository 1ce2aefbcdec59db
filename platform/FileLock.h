#pragma once
// An open file descriptor with an optional flock; closed (and unlocked) when
// the object goes away.
#include <string>

namespace platform {

class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&&) noexcept;
    FileLock& operator=(FileLock&&) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens an existing file read-only and takes LOCK_EX|LOCK_NB; false when
    // it cannot be opened or another holder has it.
    bool HoldExisting(const std::string& path);
    // Opens (creating, 0600) a lock file and takes an exclusive lock;
    // blocking or not.
    bool Acquire(const std::string& lockFilePath, bool wait);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

}  // namespace platform
