#pragma once
// The names a job works with: an item's plain path, its archive, and the
// temporary names that a lock or an unlock uses beside the item.
#include <cstdint>
#include <string>

namespace engine {

struct JobPaths {
    std::string plain;      // the path with every locked-suffix occurrence removed
    std::string archive;    // plain + locked suffix
    std::string parent;     // folder holding both
    std::string name;       // last component of the plain path

    // The work folder in which a lock writes the archive until it is complete.
    std::string LockTemp() const;
    // The work folder into which an unlock extracts before the item is moved
    // into place.
    std::string UnlockTemp() const;
    // Present while a verified archive is in place and the plain item is
    // being removed: a later job finishes that removal.
    std::string RemovalMarker() const;
    // Present while an unlocked item is moved into place and its archive
    // deleted: a later job finishes the deletion.
    std::string UnlockMarker() const;
    // Whether an earlier run of a job for this item was cut short.
    bool Interrupted() const;

    static JobPaths From(const std::string& path);
    // Whether a file name has the form of a job's work file (of any item).
    static bool IsHelperName(const std::string& name);
};

// A 64-bit hash of a name, for helper files named after it.
std::uint64_t NameHash(const std::string& text);

}  // namespace engine
