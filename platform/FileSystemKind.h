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

// Whether the file system holding `path` keeps each file's owner and mode.
// FAT, exFAT, NTFS, SMB and FUSE mounts show every file as the mounting
// user's with fixed modes, whoever wrote it.
bool KeepsOwners(const std::string& path);

// Whether one syncfs through `fd` makes everything written on its file
// system durable and reports any write-back error since `fd` was opened:
// a local disk file system the kernel flushes itself, on a kernel that
// reports those errors (5.8 and later). Elsewhere (FUSE, network shares)
// only an fsync of each file reaches the storage.
bool SyncfsCoversWrites(int fd);

}  // namespace platform
