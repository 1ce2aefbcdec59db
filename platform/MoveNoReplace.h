#pragma once
// A move within one file system that never replaces what is at the new
// name, on every file system users keep things on.
#include <string>

namespace platform {

// Moves `from` to `to`; 0 on success, -1 with errno set (EEXIST when `to`
// exists). Uses renameat2(RENAME_NOREPLACE); where the file system refuses
// the flag (EINVAL or ENOSYS: ntfs-3g, FUSE exFAT/FAT, some network
// shares) it falls back to MoveWithoutNoReplaceFlag.
int MoveNoReplace(const std::string& from, const std::string& to);

// The fallback, for file systems without the flag. A file is linked to its
// new name and then unlinked from the old one: link fails with EEXIST
// instead of replacing. A folder (or a file where hard links are refused
// too, as on FAT) is renamed after checking that the new name is free:
// the caller must hold the job lock that keeps the program's other jobs
// away from both names, which leaves only a program unaware of that lock a
// moment to create `to` first.
int MoveWithoutNoReplaceFlag(const std::string& from, const std::string& to);

// Whether renameat2 failed because the file system does not know the flag.
bool NoReplaceFlagRefused(int err);

}  // namespace platform
