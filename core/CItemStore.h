#pragma once
// The file that keeps the list of protected items between runs: an XML
// document with one FILES element holding a FILE element (PATH, LOCK) per
// row, in list order. Whether an item is locked is always taken from the
// disk when the list is built; LOCK only has to be present.
#include <string>
#include <vector>

namespace app {

class CItemStore {
public:
    struct Entry {
        std::string path;
        bool unlocked = false;
    };

    // The store's bytes for the entries. PATH values are escaped ("&", "<",
    // '"' and line breaks as references) so that every path comes back
    // exactly.
    static std::string Build(const std::vector<Entry>& entries);
    // The paths of the FILE elements that carry both PATH and LOCK, in
    // order; empty when the bytes do not parse.
    static std::vector<std::string> Parse(const std::string& bytes);

    // The stored paths; none when the file is missing or unreadable.
    static std::vector<std::string> Load(const std::string& storePath);
    // Replaces the file atomically with the entries; false (old file kept)
    // when it cannot be written.
    static bool Save(const std::vector<Entry>& entries, const std::string& storePath);
};

}  // namespace app
