#pragma once
// The user's own secret for the program's work files (markers, work-folder
// stamps, the job lock file): 32 random bytes kept 0600 beside the settings,
// made on first use. A work file counts as the program's only when it
// carries a MAC under this secret, so another user who can write into the
// item's folder cannot make one the user's jobs would act on.
#include <sys/stat.h>

#include <string>
#include <string_view>

namespace engine {

class HelperKey {
public:
    // The secret's file, in the user's settings folder.
    static std::string Path();
    // Loads the secret, making it when there is none. False with `error`
    // set (the file cannot be made, or is not the user's own and private).
    static bool Ready(std::string* error = nullptr);
    // HMAC-SHA256 of `data` under the secret, in hex. Throws
    // std::runtime_error with the reason when the secret cannot be had.
    static std::string Mac(std::string_view data);
    // Whether `mac` is the MAC of `data`, compared in constant time; false
    // when the secret cannot be had.
    static bool Verify(std::string_view data, std::string_view mac);
    // A fresh random value in hex: ties a work file to the job that made it.
    static std::string Nonce();
    // Whether a work file found at `path` (its lstat in `st`) may be the
    // user's own: owned by this user and writable by no one else. On disks
    // that keep no owners or modes (FAT, exFAT, NTFS, SMB, FUSE mounts)
    // everything shows as the mounting user's with fixed modes, and the MAC
    // alone is the proof.
    static bool OwnedByUser(const std::string& path, const struct stat& st);
};

}  // namespace engine
