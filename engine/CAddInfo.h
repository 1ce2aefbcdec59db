#pragma once
// One element of an add list: a file, folder or link to be stored, with
// what its lstat said when the list was built (to notice later changes).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileUtil.h"

namespace engine {

struct CAddInfo {
    CAddInfo() = default;
    virtual ~CAddInfo() = default;
    CAddInfo(const CAddInfo&) = default;
    CAddInfo& operator=(const CAddInfo&) = default;

    std::string path;            // full path on disk
    bool folder = false;
    std::uint32_t size = 0;      // low 32 bits of the size; 0 for a folder
    platform::PathKind kind = platform::PathKind::Missing;
    std::uint64_t fullSize = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;    // no user tool can set it back, unlike mtime
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    std::uint32_t mode = 0;      // permission bits
    bool mountRoot = false;      // a folder on which a file system is mounted
};

// The elements of one item in the order they are stored.
using AddList = std::vector<std::unique_ptr<CAddInfo>>;

// Fills an add-list element from lstat; false when the path cannot be read.
bool DescribePath(const std::string& path, CAddInfo& info);
// True when `now` describes the same unchanged member as `was`: same kind,
// inode and status-change time (to the nanosecond), and for what is not a
// folder the same size and modification time.
bool SameState(const CAddInfo& was, const CAddInfo& now);
// True when `info` still describes what is on disk.
bool SameAsOnDisk(const CAddInfo& info);

}  // namespace engine
