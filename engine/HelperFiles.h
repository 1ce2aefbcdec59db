#pragma once
// The work files a job keeps beside an item (JobPaths names them) and how a
// job proves they are its own. A work folder holds a stamp file; a marker
// holds a signature and the identity of the files it speaks for; the job
// lock file holds a stamp of its own. Each carries a MAC under the user's
// secret (HelperKey) over its name and a random value of the job that made
// it, and is owned by the user and writable by no one else (where the disk
// keeps owners). A file under one of these names without that proof, an
// earlier version's included, is someone else's and is never changed or
// removed.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/JobPaths.h"

namespace engine {

// Device and inode: a rename keeps them, so they tell whether the file at
// a name is the one a marker speaks of. Only the inode is compared: every
// such file lives in the item's own folder, and a disk can come back from
// the restart after a power cut under another device number.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileId& other) const { return inode == other.inode; }
};

// What an archive holds, told by its size and a digest of its last 64 KiB,
// where its central directory and end record lie (every entry's name, CRC
// and sizes): a copy, a restore from a backup or a remount by a driver
// without stable inode numbers keeps it.
struct ArchiveStamp {
    std::uint64_t size = 0;
    std::string digest;  // empty: not known (a marker of an older version)
    bool operator==(const ArchiveStamp& other) const = default;
};

// What a marker says: a lock whose archive (`archive`) is in place and
// whose plain item is being removed, or an unlock whose restored item
// (`item`) is in place and whose archive is being deleted.
struct MarkerRecord {
    enum class Kind { Removal, Unlock };
    Kind kind = Kind::Removal;
    FileId archive;
    FileId item;
    ArchiveStamp stamp;  // of the archive
};

enum class HelperState { Missing, Ours, Foreign };

class HelperFiles {
public:
    // Inside a work folder; the name holds the locked suffix in its middle,
    // so no plain item name and no archive name can be the same.
    static constexpr const char* kStampName = ".____dwl.tvxstamp";
    // The first line of every file the program writes for itself: a file
    // under a helper name without it is a user's.
    // (Version 1 files carried no MAC; they prove nothing.)
    static constexpr const char* kSignature = "tervax-security work file 2\n";

    static std::optional<FileId> IdOf(const std::string& path);
    static std::optional<ArchiveStamp> StampOf(const std::string& path);
    // Whether the archive at `path` is the one `record` speaks of: by its
    // stamp when the marker holds one (the inode may have changed, or been
    // reused by another file), else by its inode.
    static bool SameArchive(const MarkerRecord& record, const std::string& path);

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

    // Whether a file or folder under a work-file name carries the proof
    // that this program made it for this user.
    static bool MadeByProgram(const std::string& path);

    // What a job writes into the job lock file at `path`, and whether an
    // open lock file (its bytes read from `fd`) is one this user's job made.
    static std::string JobLockStamp(const std::string& path);
    static bool JobLockProven(int fd, const std::string& path);

    // The first of the item's work-file names taken by something this
    // program did not make; empty when there is none.
    static std::string ForeignHelper(const JobPaths& paths);
    // Removes the work folders a dead job of this item left, and a marker
    // a power cut left empty beside one of them.
    static void RemoveLeftovers(const JobPaths& paths);
};

}  // namespace engine
