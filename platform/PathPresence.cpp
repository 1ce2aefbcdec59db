#include "platform/PathPresence.h"

#include "platform/FileUtil.h"

#include <cerrno>
#include <dirent.h>
#include <memory>
#include <unistd.h>

namespace platform {

namespace {

// From this many paths in one folder on, reading the folder is cheaper
// than looking each up.
constexpr std::size_t kListFrom = 16;

// The folder and the name of a path whose last component is a plain name.
bool Split(const std::string& path, std::string& folder, std::string& name)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return false;
    name = path.substr(slash + 1);
    if (name == "." || name == "..") return false;
    folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    return true;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

PathPresence::PathPresence(const std::vector<std::string>& paths)
{
    std::unordered_map<std::string, std::size_t> counts;
    std::string folder, name;
    for (const auto& path : paths)
        if (Split(path, folder, name)) ++counts[folder];
    for (const auto& [dir, count] : counts) {
        // A name that is listed can be looked up only where the folder can
        // be searched as well as read.
        if (count < kListFrom || ::access(dir.c_str(), X_OK) != 0) continue;
        const std::unique_ptr<DIR, DirCloser> stream(::opendir(dir.c_str()));
        if (!stream) continue;
        std::unordered_set<std::string> names;
        bool complete = true;
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(stream.get());
            if (!entry) {
                complete = errno == 0;
                break;
            }
            names.emplace(entry->d_name);
        }
        if (complete) m_names.emplace(dir, std::move(names));
    }
}

bool PathPresence::Exists(const std::string& path) const
{
    std::string folder, name;
    if (Split(path, folder, name)) {
        if (const auto listed = m_names.find(folder); listed != m_names.end()) return listed->second.count(name) != 0;
    }
    return PathExists(path);
}

}  // namespace platform
