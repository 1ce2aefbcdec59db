/*
 * Converts between an item's plain path and its archive path by adding or stripping the locked
 * suffix. ItemNameOf takes the last path component and strips the suffix from it.
 */
#include "core/ItemPaths.h"

#include <cstring>

namespace app {

std::string PlainPathOf(const std::string& path)
{
    std::string out;
    out.reserve(path.size());
    const std::size_t n = std::strlen(kLockedSuffix);
    std::size_t pos = 0;
    while (pos < path.size()) {
        // Every occurrence is removed, not only a trailing one: "a.____dwl/b.____dwl" becomes
        // "a/b". A tail shorter than the suffix simply fails the comparison and is copied.
        if (path.compare(pos, n, kLockedSuffix) == 0) {
            pos += n;
        } else {
            out += path[pos++];
        }
    }
    return out;
}

std::string ArchivePathOf(const std::string& plainPath)
{
    return plainPath + kLockedSuffix;
}

std::string ItemNameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return PlainPathOf(slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace app
