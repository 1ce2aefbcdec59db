#pragma once
// What `tervax-cli status` says about an item, in the three forms a reader
// may want: a line per item ("PATH: locked"), NUL-terminated lines for names
// that hold line ends (-0), or a JSON object per line (--json). Without the
// key a seal is told by its form only ("seal present (checked when
// unlocking)"); with the key it is checked.
#include <string>

#include "zip/ZipSecret.h"

namespace cli {

enum class StatusFormat { Lines, Null, Json };

struct ItemStatus {
    std::string given;       // the path as typed
    std::string plain;       // the item's absolute path
    std::string archive;     // its archive's absolute path
    std::string state;       // plain, locked, both, missing, or not an archive
    std::string protection;  // strong or classic when the archive exists, else empty
    std::string seal;        // for a strong archive: present (unchecked), holds, broken or missing
    std::string detail;      // in words, for the line: "strong, seal holds", ...
};

// `ring` holds the archive keys when the program password was given
// (empty when none is stored); without it no seal is checked.
ItemStatus StatusOf(const std::string& given, const std::string& absolute, const CZipSecret* ring = nullptr);
std::string FormatStatus(const ItemStatus& status, StatusFormat format);
// A JSON string literal. Bytes that are not UTF-8 become \udcXX (as
// Python's surrogateescape reads them), so no name is lost or merged.
std::string JsonString(const std::string& bytes);

}  // namespace cli
