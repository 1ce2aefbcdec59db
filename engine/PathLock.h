#pragma once
// Keeps two jobs from working on one item at once, in this process or in
// any other, whatever their user, runtime folder or spelling of the path:
// an flock on the folder that holds the item. Every path that reaches the
// item reaches that folder (bind mounts and links included), so every job
// sees the lock. Jobs on items of one folder take turns.
//
// Where the folder lock is refused (network file systems turn flock into
// a record lock, which needs a file open for writing; a folder that can be
// written but not read cannot be opened at all), the job takes a record
// lock on a hidden lock file in the same folder instead, the form NFS and
// SMB servers share between machines. The file stays (empty) once made: a
// job deleting it could race a job that has just opened it. A job that
// takes the folder lock also takes a shared record lock on that file when
// it exists, so the two forms exclude each other.
#include <string>

#include "platform/UniqueFd.h"

namespace engine {

class PathLock {
public:
    // Hidden, and holding the locked suffix in its middle like the other
    // helper names, so no item or archive can carry it.
    static constexpr const char* kLockFileName = ".____dwl.tvxjoblock";

    PathLock() = default;
    ~PathLock();
    PathLock(const PathLock&) = delete;
    PathLock& operator=(const PathLock&) = delete;

    // Blocks until no other job holds the item's folder. False (with
    // `error` set) when neither form of the lock can be had.
    bool Acquire(const std::string& plainPath, std::string* error = nullptr);
    void Release();
    bool IsHeld() const { return m_folder.Get() >= 0 || m_file.Get() >= 0; }
    // Whether the lock is held on the lock file (the folder lock was refused).
    bool OnLockFile() const { return m_folder.Get() < 0 && m_file.Get() >= 0; }

private:
    bool LockFolder(const std::string& folder, int& err);
    bool LockFile(const std::string& folder, std::string& error);
    // The shared lock beside a folder lock; nothing when there is no file.
    void JoinLockFile(const std::string& folder);

    platform::UniqueFd m_folder;
    platform::UniqueFd m_file;
};

}  // namespace engine
