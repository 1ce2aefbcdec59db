#pragma once
// Which protection an archive has, from its entries and its comment, and
// what an unlock may do with it. Strong archives are written whole under
// the archive key and sealed (zip/ZipSeal); anything else beside an AES
// entry was put there by someone else.
#include <string>
#include <string_view>
#include <vector>

class CZipArchive;

namespace tervax {

enum class ProtectionKind {
    Classic,         // no AES entry: the traditional cipher (or none)
    StrongSealed,    // every entry with data is AES, and a seal in form is in the comment (unproven)
    StrongUnsealed,  // every entry with data is AES, no comment (made before seals, or the seal was removed)
    Mixed,           // AES entries beside entries with data that are not AES
    BadComment,      // AES entries and a comment that is no seal of a known form
};

struct ArchiveProtection {
    // From an open archive's entries and comment.
    static ProtectionKind Of(const CZipArchive& archive);
    // Opens the archive; throws when it cannot be read.
    static ProtectionKind Read(const std::string& archivePath);
    // For `tervax-cli status` without the key: "classic", "strong, seal
    // present (checked when unlocking)", "strong, seal missing", ...
    static const char* Name(ProtectionKind kind);
    // With the key: whether the seal proves the archive as it is now.
    // Throws when the archive cannot be read.
    static bool SealHolds(const std::string& archivePath, std::string_view key);
    // With the key, for an archive whose comment is a seal in form: the
    // seal holds, or it does not although the archive was made under this
    // key (it was changed after it was locked), or another key made it (so
    // the seal says nothing here). Throws when the archive cannot be read.
    enum class SealProof { Holds, Broken, OtherKey };
    static SealProof Prove(const std::string& archivePath, std::string_view key);
    // Whether `key` is the one the archive's first AES entry was written
    // under (its password verifier; the data is not read).
    static bool KeyFits(const std::string& archivePath, std::string_view key);
};

// For an archive whose seal or make-up does not hold.
inline constexpr const char* kChangedAfterLock =
    "the archive was changed after it was locked (its seal does not match what it holds); nothing was written, and "
    "the archive was kept";

}  // namespace tervax
