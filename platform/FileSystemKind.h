#pragma once
// Which file system holds a path, in the words a user needs to fix locking
// on it: its name and the mount option that decides whether locks work.
#include <string>

namespace platform {

struct FileSystemKind {
    std::string name;        // "nfs", "cifs", … or the type number in hex
    std::string lockOption;  // what to look at when locks are refused
};

FileSystemKind FileSystemOf(const std::string& path);

}  // namespace platform
