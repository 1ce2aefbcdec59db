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
    StrongSealed,    // every entry with data is AES, and a seal is in the comment
    StrongUnsealed,  // every entry with data is AES, no comment (locked before seals)
    Mixed,           // AES entries beside entries with data that are not AES
    BadComment,      // AES entries and a comment that is no seal of a known form
};

struct ArchiveProtection {
    // From an open archive's entries and comment.
    static ProtectionKind Of(const CZipArchive& archive);
    // Opens the archive; throws when it cannot be read.
    static ProtectionKind Read(const std::string& archivePath);
    // For `tervax-cli status`: "classic", "strong, sealed", ...
    static const char* Name(ProtectionKind kind);
    // With the key: whether the seal proves the archive as it is now.
    // Throws when the archive cannot be read.
    static bool SealHolds(const std::string& archivePath, std::string_view key);
    // Whether `key` is the one the archive's first AES entry was written
    // under (its password verifier; the data is not read).
    static bool KeyFits(const std::string& archivePath, std::string_view key);
};

// For an archive whose seal or make-up does not hold.
inline constexpr const char* kChangedAfterLock =
    "the archive was changed after it was locked (its seal does not match what it holds); nothing was written, and "
    "the archive was kept";

}  // namespace tervax
