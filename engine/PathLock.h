#pragma once
// Keeps two jobs from working on one item at once, in this process or in
// any other, whatever their user, runtime folder or spelling of the path:
// an flock on the folder that holds the item. Every path that reaches the
// item reaches that folder (bind mounts and links included), so every job
// sees the lock. Jobs on items of one folder take turns.
//
// Jobs also take an exclusive record lock on a hidden lock file in the
// same folder, the form NFS and SMB servers share between machines; where
// the folder lock is refused (network file systems turn flock into a
// record lock, which needs a file open for writing; a folder that can be
// written but not read cannot be opened at all) that lock alone keeps jobs
// apart. So a job on the folder and a job on the file always meet on the
// file. The file exists only while a job holds it: the holder removes it
// before letting go, and a job that waited checks that the name still
// leads to the file it locked, else takes the new one.
//
// The lock file is its maker's (0644, stamped with a MAC under its user's
// secret): another user's job waits on it with a shared lock, and never
// writes into it. A lock held by a job of the user's own is waited for in
// turn; one held by anyone else for at most LockWait::kOtherUsersBound,
// after which the job fails naming the holder. A cancellation stops the
// wait at once.
#include <string>

#include "engine/CancelToken.h"
#include "engine/LockWait.h"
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

    enum class Taken { Yes, No, Stopped };
    // Waits until no other job holds the item's folder (see above). No
    // (with `error` set) when neither form of the lock can be had, or
    // another user's process kept it too long; Stopped when `stop` was
    // cancelled first.
    Taken Take(const std::string& plainPath, const CancelToken* stop, std::string& error);
    // Take without a cancellation; false for No.
    bool Acquire(const std::string& plainPath, std::string* error = nullptr);
    void Release();
    // Whether a job holds the lock of the items in `folder` now.
    static bool Busy(const std::string& folder);
    bool IsHeld() const { return m_folder.Get() >= 0 || m_file.Get() >= 0; }
    // Whether the lock is held on the lock file only (the folder lock was refused).
    bool OnLockFile() const { return m_folder.Get() < 0 && m_file.Get() >= 0; }

private:
    LockWait::Result LockFolder(const std::string& folder, const CancelToken* stop, int& err, std::string& holder);
    // The lock file's lock. Beside a folder lock (`required` false) a file
    // that cannot be opened is left to the folder lock alone; a job holding
    // it is still waited for.
    Taken LockFile(const std::string& folder, bool required, const CancelToken* stop, std::string& error);

    platform::UniqueFd m_folder;
    platform::UniqueFd m_file;
    std::string m_filePath;  // set while this job may remove the lock file
};

}  // namespace engine
