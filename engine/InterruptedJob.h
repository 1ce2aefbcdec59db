#pragma once
// Finishing a job that an earlier run began and could not end (a crash, a
// kill, a power cut). Its marker must describe this item as it is now: a
// marker whose archive or item is not the one on disk is stale, is removed,
// and the request then runs by its own rule.
#include <optional>

#include "engine/IJobHost.h"
#include "engine/JobOutcome.h"
#include "engine/JobPaths.h"

namespace ZipWork {
class CProgressData;
}

namespace engine {

struct FinishedJob {
    bool locked = false;  // what the finished job was: a lock or an unlock
    JobOutcome outcome;
};

class InterruptedJob {
public:
    // Finishes the interrupted job of `paths`; nullopt when there is none.
    static std::optional<FinishedJob> Finish(const JobPaths& paths, IJobHost& host, ZipWork::CProgressData& progress);
};

}  // namespace engine
