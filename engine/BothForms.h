#pragma once
// Both the plain item and its archive are on disk and no marker tells which
// is whole (a job cut short on a copy, a user's own copy): the item is
// checked against the archive and the user is told which form is complete,
// never only that both exist.
#include <optional>

#include "engine/IJobHost.h"
#include "engine/JobOutcome.h"
#include "engine/JobPaths.h"

namespace engine {

class BothForms {
public:
    // What to tell the user; nullopt when `unlocking` found an item that
    // holds only part of what its archive holds, exactly, and the archive
    // (the user's own, sealed, its seal holding) read back whole: that part
    // was removed and the unlock may run. Beside an archive of another user,
    // or one nothing proves (classic, unsealed), both are always kept.
    static std::optional<JobOutcome> Check(const JobPaths& paths, IJobHost& host, bool unlocking);
};

}  // namespace engine
