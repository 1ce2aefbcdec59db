#pragma once
// The archive half of a protection job, run on the job's worker thread.
// Lock packs a file or folder tree into a new archive beside it and removes
// the plain item only once the archive is complete, durable and verified;
// Unlock unpacks an archive beside it and deletes the archive only once
// every entry is out and durable. Whatever fails, nothing is lost.
#include <cstdint>
#include <string>

#include "engine/IJobHost.h"
#include "engine/IJobList.h"
#include "engine/JobOutcome.h"
#include "engine/JobPaths.h"
#include "engine/StepFailure.h"

class CZipArchive;

namespace engine {

class CArchiveTask {
public:
    static constexpr std::uint32_t kWriteBuffer = 1500000;
    static constexpr std::uint32_t kDataBuffer = 65536;
    static constexpr std::uint32_t kSearchBuffer = 32768;
    static constexpr std::uint32_t kChunk = 65536;

    CArchiveTask(int row, IJobList& list, IJobHost& host);

    // `paths.plain` into `paths.archive`.
    JobOutcome Lock(const JobPaths& paths);
    // `paths.archive` back into `paths.parent`.
    JobOutcome Unlock(const JobPaths& paths);

    static void SafeClose(CZipArchive& archive, bool keepDirectory);

private:
    // Shows the failure's message, if any; the outcome carrying its row text.
    JobOutcome Fail(const StepFailure& failure);

    int m_row;
    IJobList& m_list;
    IJobHost& m_host;
};

}  // namespace engine
