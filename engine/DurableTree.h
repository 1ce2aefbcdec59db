#pragma once
// Makes an extracted tree durable. A small tree, or one on a file system
// where only an fsync reaches the storage: every file, then every folder,
// is fsynced, on several threads (the files' write-back was started while
// they were written, so this mostly waits for the tail). A large tree on a
// local disk: one syncfs, since every fsync commits the journal and
// flushes the disk's cache once more (thousands of them cost more than
// waiting once for other programs' unsaved data too).
#include <cstddef>
#include <string>
#include <vector>

namespace engine {

// Whether a tree of `paths` files and folders below `top` (opened before
// anything was written into it) is made durable by one syncfs.
bool DurableByOneSync(int top, std::size_t paths);
// That syncfs: false with `error` (naming `shown`) and errno set when
// anything written on the file system since `top` was opened failed.
bool MakeDurableAtOnce(int top, const std::string& shown, std::string* error);

// False with `error` set (and errno) at the first path that cannot be synced.
bool MakeDurable(const std::vector<std::string>& files, const std::vector<std::string>& folders, std::string* error);

}  // namespace engine
