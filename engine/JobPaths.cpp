#include "engine/JobPaths.h"

#include <cstdio>
#include <cstring>

#include "engine/CFileTools.h"
#include "platform/FileUtil.h"
#include "core/ItemPaths.h"

namespace engine {

JobPaths JobPaths::From(const std::string& path)
{
    JobPaths paths;
    // "/data/Photos/" names the folder itself, not something inside it.
    paths.plain = platform::StripTrailingSlashes(app::PlainPathOf(path));
    paths.archive = app::ArchivePathOf(paths.plain);
    paths.parent = CFileTools::GetParentPath(paths.plain);
    paths.name = CFileTools::GetFileName(paths.plain);
    // A bare name: the current folder. (Built, not assigned from a literal:
    // GCC 12 warns falsely about overlapping copies in the optimised build.)
    if (paths.parent == paths.plain)
        paths.parent = std::string(1, '.');
    return paths;
}

std::uint64_t NameHash(const std::string& text)
{
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

namespace {

constexpr const char* kHelperTags[] = {".tvxlock.tmp", ".tvxunlock.tmp", ".tvxremove.tmp", ".tvxunlocked.tmp", ".tvxjoblock", ".tvxnew"};

}  // namespace

bool JobPaths::IsHelperName(const std::string& name)
{
    if (name.empty() || name[0] != '.')
        return false;
    for (const char* tag : kHelperTags) {
        const size_t size = std::strlen(tag);
        if (name.size() > size + 1 && name.compare(name.size() - size, size, tag) == 0)
            return true;
    }
    return false;
}

static std::string Beside(const JobPaths& paths, const char* tag)
{
    // A helper name must fit in a directory entry even when the item's own
    // name nearly fills one; a long name is cut and made unique by its hash.
    constexpr size_t kNameMax = 255;
    const size_t tagSize = std::strlen(tag);
    std::string name = paths.name;
    if (1 + name.size() + tagSize > kNameMax) {
        char hex[18];
        std::snprintf(hex, sizeof hex, "~%016llx", static_cast<unsigned long long>(NameHash(paths.name)));
        name = name.substr(0, kNameMax - 1 - tagSize - (sizeof hex - 1)) + hex;
    }
    const std::string folder = paths.parent == "/" ? "" : paths.parent;
    return folder + "/." + name + tag;
}

std::string JobPaths::LockTemp() const { return Beside(*this, kHelperTags[0]); }
std::string JobPaths::UnlockTemp() const { return Beside(*this, kHelperTags[1]); }
std::string JobPaths::RemovalMarker() const { return Beside(*this, kHelperTags[2]); }
std::string JobPaths::UnlockMarker() const { return Beside(*this, kHelperTags[3]); }

bool JobPaths::Interrupted() const
{
    return platform::PathExists(RemovalMarker()) || platform::PathExists(UnlockMarker()) ||
           platform::PathExists(LockTemp()) || platform::PathExists(UnlockTemp());
}

}  // namespace engine
