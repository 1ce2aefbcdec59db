#pragma once
// The file-system helpers the archive library needs. None follows a
// symbolic link unless it says so.
#include <cstdint>
#include <ctime>
#include <string>

class CZipFileHeader;

namespace ZipPlatform {

// 0 missing, -1 folder, 1 anything else (lstat).
int FileExists(const std::string& path);
std::uint64_t GetFreeSpace(const std::string& path);
bool RemoveFile(const std::string& path, bool throwOnError);
bool RenameFile(const std::string& oldPath, const std::string& newPath, bool throwOnError);
bool GetFileModTime(const std::string& path, std::time_t& out);
// -1: the current time.
bool SetPathModTime(const std::string& path, std::time_t t);
// Unique temporary file name in `folder` (or the system's temporary folder)
// on a file system with at least `required` free bytes; the file is created
// empty. Empty text when none qualifies.
std::string MakeTempFileName(const std::string& folder, std::uint64_t required);
std::uint32_t CurrentUmask();
// Gives `leaf` in the folder `dirFd` (or, without a leaf, the open `dirFd`
// itself) the owner and group an entry stored, when running as root: only
// root can give a file to another user, anyone else keeps what they
// extract as their own, as peers do. Call it before the mode is set: a
// change of owner clears setuid and setgid (which are never restored).
void ApplyOwner(const CZipFileHeader& header, int dirFd, const char* leaf);

}  // namespace ZipPlatform
