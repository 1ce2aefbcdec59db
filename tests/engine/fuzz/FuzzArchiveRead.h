#pragma once
// What the engine's fuzz targets share: a silent job list, the fixed secrets their archives are
// written and read with, and an independent read of an entry through the
// zip library (one reader, no key cache, no read-ahead help) to hold what
// the engine put on disk against.
#include <string>

#include "engine/ArchiveSecrets.h"
#include "engine/IJobList.h"

class CZipArchive;

namespace enginefuzz {

inline constexpr const char* kArchiveKey = "CAPXG-R5SED-KFNSA-BY2YC-MLU27-PLEQ7";
inline constexpr const char* kClassicPassword = "Rxpe4083QWZN71ku905HTB6";

// A job list nobody reads: the harnesses look at the steps' own results.
class NoList : public engine::IJobList {
public:
    void Started(int) override {}
    void SetProgress(int, int) override {}
    void Finished(int, const engine::JobOutcome&) override {}
    void Aborted(int) override {}
};

// Both secrets set; new archives strong (AES under the key) or classic.
engine::ArchiveSecrets Secrets(bool strong);

enum class OnDisk {
    Absent,      // nothing at the path
    Same,        // the file (or link) holds exactly the entry's data
    Differs,     // something else stands there, or other bytes
    Unreadable,  // the library refuses the entry's data (damaged, wrong secret)
};
// Entry `index` of `archive` (open, read-only) against `path`, not followed.
OnDisk CompareWithDisk(CZipArchive& archive, int index, const std::string& path);

}  // namespace enginefuzz
