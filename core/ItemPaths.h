#pragma once
// Names of an item's two forms on disk: the plain path and its archive
// (the plain path followed by the locked suffix).
#include <string>

namespace app {

inline constexpr const char* kLockedSuffix = ".____dwl";

// The path with every occurrence of the locked suffix removed.
std::string PlainPathOf(const std::string& path);
std::string ArchivePathOf(const std::string& plainPath);
// Everything after the last '/', with the locked suffix removed.
std::string ItemNameOf(const std::string& path);

}  // namespace app
