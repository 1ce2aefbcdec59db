/*
 * Finds which local process holds a granted lock on a given file, and whose it is. It scans
 * /proc/locks for the line whose device and inode match the stat, then reads that process's
 * effective user from /proc/PID/status. IsThisUser and Text interpret what was found.
 */
#include "engine/LockHolder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace engine {

namespace {

// The effective user of a process, from its status file.
std::optional<uid_t> UserOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        unsigned long real = 0, effective = 0;
        // The Uid line lists the real uid first and the effective uid second; only the effective
        // one is kept.
        if (std::sscanf(line.c_str(), "Uid: %lu %lu", &real, &effective) == 2)
            return static_cast<uid_t>(effective);
    }
    return std::nullopt;
}

}  // namespace

LockHolder LockHolder::Of(const struct stat& locked)
{
    LockHolder holder;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5678 0 EOF"; "->" marks a waiter.
        if (line.find("->") != std::string::npos)
            continue;
        std::istringstream fields(line);
        std::string number, form, advisory, mode, where;
        long pid = 0;
        // Fields after the device:inode one are not read; a line that does not parse is skipped.
        if (!(fields >> number >> form >> advisory >> mode >> pid >> where))
            continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        // The device is in hex and the inode in decimal: "fe:00:5678" gives major 254, minor 0 and
        // inode 5678.
        if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3 ||
            inode != static_cast<unsigned long long>(locked.st_ino) || major != ::major(locked.st_dev) ||
            minor != ::minor(locked.st_dev))
            continue;
        // A pid that is not positive leaves both fields empty, yet the search still ends at this
        // first match.
        if (pid > 0) {
            holder.process = static_cast<pid_t>(pid);
            holder.user = UserOf(static_cast<pid_t>(pid));
        }
        return holder;
    }
    return holder;
}

bool LockHolder::IsThisUser() const
{
    // An unknown user never counts as this user.
    return user && *user == ::geteuid();
}

std::string LockHolder::Text() const
{
    if (user && process)
        return "a job of user " + std::to_string(*user) + ", process " + std::to_string(*process) +
               ", holds this folder; try again when it ends";
    if (user)
        return "a job of user " + std::to_string(*user) + " holds this folder; try again when it ends";
    // Also reached when the process is known but its status file gave no user.
    return "another process holds this folder (which one cannot be told from this machine); try again when it ends";
}

}  // namespace engine
