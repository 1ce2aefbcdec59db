#pragma once
// Makes an extracted tree durable without syncing the whole file system
// (syncfs would also wait for other programs' unsaved data): every file,
// then every folder, is fsynced, on several threads. The files' write-back
// was started while they were written, so this mostly waits for the tail.
#include <string>
#include <vector>

namespace engine {

// False with `error` set (and errno) at the first path that cannot be synced.
bool MakeDurable(const std::vector<std::string>& files, const std::vector<std::string>& folders, std::string* error);

}  // namespace engine
