#pragma once
// The work files a job keeps beside an item (JobPaths names them) and how a
// job proves they are its own. A work folder holds a stamp file; a marker
// holds a signature and the identity of the files it speaks for. A file
// under one of these names that does not carry that proof is a user's and
// is never changed or removed.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/JobPaths.h"

namespace engine {

// Device and inode: a rename keeps them, so they tell whether the file at
// a name is the one a marker speaks of.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// What a marker says: a lock whose archive (`archive`) is in place and
// whose plain item is being removed, or an unlock whose restored item
// (`item`) is in place and whose archive is being deleted.
struct MarkerRecord {
    enum class Kind { Removal, Unlock };
    Kind kind = Kind::Removal;
    FileId archive;
    FileId item;
};

enum class HelperState { Missing, Ours, Foreign };

class HelperFiles {
public:
    // Inside a work folder; the name holds the locked suffix in its middle,
    // so no plain item name and no archive name can be the same.
    static constexpr const char* kStampName = ".____dwl.tvxstamp";

    static std::optional<FileId> IdOf(const std::string& path);

    // Creates a work folder (never one that exists) with its stamp, durable.
    // False with errno set.
    static bool MakeWorkFolder(const std::string& path);
    // Removes a work folder this job made or that a dead job left.
    static void RemoveWorkFolder(const std::string& path);
    // Creates a marker (never over an existing file), durable. False with
    // errno set.
    static bool WriteMarker(const std::string& path, const MarkerRecord& record);
    // The record of a marker this program wrote; nullopt for anything else.
    static std::optional<MarkerRecord> ReadMarker(const std::string& path);

    static HelperState WorkFolderState(const std::string& path);
    static HelperState MarkerState(const std::string& path);

    // The first of the item's work-file names taken by something this
    // program did not make; empty when there is none.
    static std::string ForeignHelper(const JobPaths& paths);
    // Removes the work folders a dead job of this item left.
    static void RemoveLeftovers(const JobPaths& paths);
};

}  // namespace engine
