#pragma once
// Who holds a lock on a file or folder, as far as this machine can tell:
// the process from /proc/locks (by device and inode) and its user from
// /proc/PID. A holder on another machine of a network share, or in another
// process namespace, is not listed; an open-file-description record lock
// is listed without its process.
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace engine {

class LockHolder {
public:
    // The holder of a granted lock on the file `locked` describes.
    static LockHolder Of(const struct stat& locked);

    std::optional<uid_t> user;
    std::optional<pid_t> process;

    // Whether the holder is known to be this user (a job of the user's own,
    // which is waited for without a bound).
    bool IsThisUser() const;
    // What holds it, for the message of a job that stopped waiting.
    std::string Text() const;
};

}  // namespace engine
