#pragma once
// Whether paths exist (as lstat says), for many paths at once: a folder
// that holds many of them is read once, and its names answer for them,
// instead of one look-up per path. Any other path is looked up when asked.
// A snapshot: what changes afterwards is not seen.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform {

class PathPresence {
public:
    // `paths`: the paths that will be asked about.
    explicit PathPresence(const std::vector<std::string>& paths);

    bool Exists(const std::string& path) const;

private:
    std::unordered_map<std::string, std::unordered_set<std::string>> m_names;  // by folder
};

}  // namespace platform
