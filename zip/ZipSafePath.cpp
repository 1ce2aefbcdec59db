/*
 * Decides whether an archive entry name may be used as a relative path. It splits names on '/' and
 * refuses absolute, drive-prefixed, NUL-bearing and ".." names. A name counts as canonical only
 * when rebuilding it from its components gives back the same text.
 */
#include "zip/ZipSafePath.h"

#include <cctype>

namespace ZipSafePath {

std::vector<std::string> Components(const std::string& name)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The `<=` visits the piece after the last slash, so "a//b/" yields {"a", "b"}: empty pieces
    // from doubled or trailing slashes are dropped.
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string::npos)
            slash = name.size();
        std::string part = name.substr(start, slash - start);
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        start = slash + 1;
    }
    return parts;
}

bool IsSafeEntryName(const std::string& name)
{
    if (name.find('\0') != std::string::npos)
        return false;
    if (!name.empty() && (name[0] == '/' || name[0] == '\\'))
        return false;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        return false;
    // ".." is refused whichever separator surrounds it.
    std::string unified = name;
    for (char& c : unified)
        if (c == '\\')
            c = '/';
    for (const std::string& part : Components(unified))
        if (part == "..")
            return false;
    return true;
}

bool IsCanonicalEntryName(const std::string& name)
{
    if (name.empty() || !IsSafeEntryName(name))
        return false;
    std::string joined;
    // Rejoining with single slashes turns "a/./b" into "a/b", which differs from the name, so that
    // name is not canonical.
    for (const std::string& part : Components(name))
        joined += (joined.empty() ? "" : "/") + part;
    return joined == name;
}

}  // namespace ZipSafePath
