#pragma once
// Checks of a written archive against the disk: the read-back that seals a
// lock, and the comparison that decides whether an item on disk and its
// archive hold the same things before either is removed.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "engine/ArchiveSecrets.h"
#include "engine/AddList.h"
#include "zip/ZipKeyCheckpoints.h"

class CZipEarlyCheck;
class CZipFileHeader;

namespace ZipWork {
class CProgressData;
}

namespace engine {

class ArchiveCheck {
public:
    // Whether `error`, met reading the strong entry `header` under the right
    // key, means its bytes were changed after it was locked: every strong
    // entry was read back whole when it was written, so a salt, password
    // verifier, data descriptor or data that no longer matches was altered,
    // as a failed authentication code is. (With a wrong key the password
    // verifier fails too: the caller tells that apart.)
    static bool ChangedAfterLock(const CZipFileHeader& header, const std::exception& error);

    // Reads every entry back (decrypt, inflate, CRC). `expected` (when not
    // null) must match the entries one to one; `progress` (when not null)
    // hears of every entry read; `keys` (when not null), kept by the writer,
    // let large entries be decrypted on every core; the data of an entry
    // `early` (when not null) passed is not read again. False with `error` set.
    static bool ReadBack(const std::string& path, const std::string& root, const AddList* expected,
                         const ArchiveSecrets& secrets, ZipWork::CProgressData* progress, std::string* error,
                         const CZipKeyCheckpoints* keys = nullptr, const CZipEarlyCheck* early = nullptr);
    // Whether a file on disk is known to hold its entry's data: written
    // from it with the CRC checked, and not changed since.
    using KnownContent = std::function<bool(const CAddInfo&)>;
    // Whether every element of `list` has an entry of the same name, kind,
    // size and content in the archive (and, when `exact`, nothing else is
    // in it). False with `error` set. AES entries are read with `key`. The
    // content of a file `known` vouches for is not read again.
    static bool Covers(const std::string& path, const std::string& root, const AddList& list, bool exact,
                       const ArchiveSecrets& secrets, std::string* error, const KnownContent& known = {});

    // How an item on disk and an archive compare, file by file (folders
    // aside): what each holds, and how many of the item's files the
    // archive holds exactly (name, kind, size and content).
    struct Comparison {
        std::size_t archiveFiles = 0;
        std::size_t itemFiles = 0;
        std::size_t matching = 0;
        bool Same() const { return matching == itemFiles && matching == archiveFiles; }
        // Everything the item holds is in the archive, which holds more.
        bool ItemIsPart() const { return matching == itemFiles && matching < archiveFiles; }
    };
    // nullopt with `error` set when the archive cannot be read.
    static std::optional<Comparison> Compare(const std::string& path, const std::string& root, const AddList& list,
                                             const ArchiveSecrets& secrets, std::string* error);
};

}  // namespace engine
