#pragma once
// Checks of a written archive against the disk: the read-back that seals a
// lock, and the comparison that decides whether an item on disk and its
// archive hold the same things before either is removed.
#include <functional>
#include <string>

#include "engine/ArchiveSecrets.h"
#include "engine/CAddInfo.h"
#include "zip/ZipKeyCheckpoints.h"

class CZipEarlyCheck;

namespace ZipWork {
class CProgressData;
}

namespace engine {

class ArchiveCheck {
public:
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
};

}  // namespace engine
