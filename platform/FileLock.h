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
    // it cannot be opened or another holder has it. Where the file system
    // refuses the lock itself (LockRefused), the file is held open without
    // it: such a hold keeps off nothing anyway, and the job lock still
    // keeps jobs apart.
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

// Waits for a POSIX record lock on the whole of an open file (an open file
// description lock: threads of one process exclude each other too), the
// form network file systems pass to their server. Exclusive needs the file
// open for writing, shared for reading. False with errno set.
bool LockRecordWaiting(int fd, bool exclusive);

// Whether an flock failed because the file system cannot take it that way
// (network file systems without a writable descriptor or a lock service,
// file systems without flock), rather than because someone holds it.
bool LockRefused(int err);

}  // namespace platform
