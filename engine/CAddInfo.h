#pragma once
// One element of an add list: a file, folder or link to be stored, with
// what its lstat said when the list was built (to notice later changes).
// A plain record: its path is a view of a NUL-terminated string kept
// elsewhere (the list's own storage, or the caller's string).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/FileUtil.h"

namespace engine {

struct CAddInfo {
    std::string_view path;       // full path on disk; path.data() is NUL-terminated
    std::uint64_t fullSize = 0;  // 0 for a folder
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;    // no user tool can set it back, unlike mtime
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    std::uint32_t mode = 0;      // permission bits
    platform::PathKind kind = platform::PathKind::Missing;
    bool folder = false;
    bool mountRoot = false;      // a folder on which a file system is mounted

    // The path as a C string, for the system calls.
    const char* c_path() const { return path.data(); }
};

// Fills an add-list element from lstat; false when the path cannot be read.
// `info.path` views `path`, which must outlive that use of it.
bool DescribePath(const std::string& path, CAddInfo& info);
// The same for `name` in the open folder `folder`, known as `path`: the
// system call looks up one name, not the whole path again.
bool DescribeAt(int folder, const char* name, const std::string& path, CAddInfo& info);
// True when `now` describes the same unchanged member as `was`: same kind,
// inode and status-change time (to the nanosecond), and for what is not a
// folder the same size and modification time.
bool SameState(const CAddInfo& was, const CAddInfo& now);
// True when `info` still describes what is on disk.
bool SameAsOnDisk(const CAddInfo& info);

}  // namespace engine
