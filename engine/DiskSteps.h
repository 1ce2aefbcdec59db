#pragma once
#include "core/ProductName.h"
// The careful disk steps of the protection jobs: names that stay inside
// their folder, folders made without following links, crash markers made
// durable, renames that never replace, and what a library error means for
// the user.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

class CZipFileHeader;

namespace engine::disk {

inline constexpr const char* kCaption = tervax::kProductName;
inline constexpr const char* kNoSpace = "No Enough space";

struct Problem {
    std::string text;
    bool noSpace = false;
};

// Errors that mean the disk (or the file-size limit) is full.
bool IsNoSpace(int err);
// What an exception out of the archive library means for the user.
Problem Describe(const std::exception& error);
// `path` relative to `root` (the file name alone when outside it).
std::string Relative(const std::string& root, const std::string& path);
std::string StripSeparators(std::string name);
// Whether the file system holding `folder` clearly has less than `bytes`
// free for this process.
bool ClearlyShort(const std::string& folder, std::uint64_t bytes);
// The longest file name `folder` allows; 0 when unknown.
long NameMax(const std::string& folder);
// Creates base/relative one component at a time, never through a link.
// The first `checked` characters of `relative` (whole components) name
// folders this job already made or checked: they are not looked at again.
// False with `error` and errno set.
bool MakeFolderChain(const std::string& base, const std::string& relative, std::string* error,
                     std::size_t checked = 0);
// Gives an extracted folder the permission bits and time of its entry;
// false when the disk cannot keep those bits (FAT).
bool ApplyFolderEntry(const std::string& path, const CZipFileHeader& header);
// Whether an error making a file, folder or link, or setting its bits,
// means the disk cannot hold it as it was: FAT and exFAT have no Unix
// modes and no links and refuse some characters in names.
bool DiskRefuses(int err);
// Why the disk refused the entry `name`, in words.
std::string WhyDiskRefuses(const std::string& name, bool link, int err);
// The program's own folder (settings, item list, runtime files) that the
// folder `item` is or holds; empty when there is none.
std::string ProgramFolderWithin(const std::string& item);
// CRC-32 of what a file holds, or of a link's target text; false when it
// cannot be read. `buffer` is the caller's, kept from file to file.
bool ContentCrc(const std::string& path, bool link, std::uint32_t& crc, std::vector<char>& buffer);

}  // namespace engine::disk
