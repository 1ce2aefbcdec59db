#pragma once
// Whether an archive on disk may decide that something of the user's is
// removed. Anyone who can write into a folder (a shared or sticky folder, a
// group's project folder) can put an archive beside an item, listing the
// item's names with sizes and checksums to match: only an archive the user
// owns counts, and only one whose seal proves what it holds, or, under a
// marker that proves this user's own job wrote and verified it, a classic
// one of the user's.
#include <string>

#include "engine/ArchiveSecrets.h"

namespace engine {

class ArchiveProof {
public:
    // "another user (alice, uid 1001)" when `path` belongs to another user
    // than the one running the job; empty when it is this user's.
    static std::string OtherOwner(const std::string& path);

    enum class Seal {
        Skipped,  // the owner and the archive's make-up only (nothing read but its directory)
        Read,     // the seal too, under the session's archive key
    };
    enum class Classic {
        Unproven,  // nothing speaks for a classic archive
        Vouched,   // this user's own job wrote and verified it (its marker says so)
    };
    // Why the archive cannot decide what is removed, ready to follow "an
    // archive that ..."; empty when it may.
    static std::string Doubt(const std::string& path, const ArchiveSecrets& secrets, Seal seal,
                             Classic classic = Classic::Unproven);
};

}  // namespace engine
