#pragma once
// What `tervax-cli status` says about an item, in the three forms a reader
// may want: a line per item ("PATH: locked"), NUL-terminated lines for names
// that hold line ends (-0), or a JSON object per line (--json). Needs no
// secret: the archive's headers tell its protection.
#include <string>

namespace cli {

enum class StatusFormat { Lines, Null, Json };

struct ItemStatus {
    std::string given;       // the path as typed
    std::string plain;       // the item's absolute path
    std::string archive;     // its archive's absolute path
    std::string state;       // plain, locked, both or missing
    std::string protection;  // strong or classic when the archive exists, else empty
    std::string detail;      // for a strong archive: sealed, unsealed, or changed after it was locked
};

ItemStatus StatusOf(const std::string& given, const std::string& absolute);
std::string FormatStatus(const ItemStatus& status, StatusFormat format);
// A JSON string literal. Bytes that are not UTF-8 become \udcXX (as
// Python's surrogateescape reads them), so no name is lost or merged.
std::string JsonString(const std::string& bytes);

}  // namespace cli
