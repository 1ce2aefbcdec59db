#pragma once
// The held-archive table: the archives of the locked items this program
// shows. It tells this program's jobs which archives are in use, and keeps
// other copies of the program and cooperating tools off them with an
// exclusive flock on an open descriptor. Descriptors are few (the soft
// RLIMIT_NOFILE, shared with the window system and the jobs), so only the
// first archives up to a bound get one; the rest are held in the table
// alone, which costs no descriptor. A hold that cannot take a descriptor
// never fails anything. One table per process.
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/FileLock.h"

namespace engine {

class Locker {
public:
    static Locker& Instance();

    Locker() = default;
    Locker(const Locker&) = delete;
    Locker& operator=(const Locker&) = delete;

    // Holds the archive when the path is not held yet: with an open
    // descriptor and a non-blocking exclusive flock while under the bound,
    // in the table alone past it or when descriptors run out; nothing when
    // the archive cannot be opened for another reason (in use, no access).
    void Hold(const std::string& archivePath);
    // Lets the archive go (and closes its descriptor, if any).
    void Release(const std::string& archivePath);
    bool IsHeld(const std::string& archivePath) const;
    // How many held archives keep a descriptor open.
    std::size_t DescriptorsHeld() const;
    void Clear();

    // The most descriptors the table keeps open under the current soft limit.
    static std::size_t DescriptorBound();

private:
    // Paths compare exactly, as the file system does. Workers release while
    // the user-interface thread holds, hence the mutex.
    mutable std::mutex m_mutex;
    std::map<std::string, std::optional<platform::FileLock>> m_held;
    std::size_t m_descriptors = 0;
};

}  // namespace engine
