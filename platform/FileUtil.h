#pragma once
// File helpers shared by the subsystems. Nothing here follows a symbolic
// link unless the name says so.
#include <cstdint>
#include <string>

namespace platform {

// One byte: every element of an add list holds one.
enum class PathKind : std::uint8_t { Missing, File, Folder, Symlink, Special };

// lstat-based: a symbolic link is reported as Symlink, whatever it points to.
PathKind GetPathKind(const std::string& path);
// stat-based (follows links): Missing, File, Folder or Special.
PathKind GetTargetKind(const std::string& path);
bool PathExists(const std::string& path);  // lstat succeeds
// "a file", "a folder", "a symbolic link", "a special file" or "missing".
std::string KindText(PathKind kind);
// The target text of a symbolic link; empty when `path` is none.
std::string LinkTarget(const std::string& path);

// Windows attribute bits as the program uses them.
enum : std::uint32_t {
    kAttrReadOnly = 0x01,   // owner has no write permission
    kAttrHidden = 0x02,     // name starts with '.'
    kAttrDirectory = 0x10,
    kAttrInvalid = 0xFFFFFFFFu,
};
std::uint32_t GetAttributes(const std::string& path);  // kAttrInvalid when missing

// Replaces `path` with `bytes` atomically: temporary file in the same folder,
// fsync, rename, fsync of the folder. Returns false (errno kept) on failure;
// the old file is then untouched.
bool AtomicReplaceFile(const std::string& path, const std::string& bytes, unsigned mode = 0600);

bool FsyncFd(int fd);
// Opens read-only and fsyncs. A folder whose file system refuses a
// folder fsync (EINVAL) counts as synced: see FileUtil.cpp.
bool FsyncPath(const std::string& path);
bool FsyncParentDir(const std::string& path); // the folder that holds `path`

// The path without trailing slashes; "/" stays "/".
std::string StripTrailingSlashes(std::string path);

// Creates the folder and its missing parents with the given mode.
bool MakeDirs(const std::string& path, unsigned mode = 0700);

// Text of errno, as strerror would give it.
std::string ErrnoText(int err);

}  // namespace platform
