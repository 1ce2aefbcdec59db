#pragma once
// The steps of an unlock, in order: extract every entry into a temporary
// folder beside the item and make it durable; move what came out into
// place (all or nothing) and give the top folders their own bits; drop the
// archive once the item on disk holds what it holds. Finishing an
// interrupted unlock runs the last two steps' tails. A step that fails
// keeps the archive and says why.
#include <string>
#include <vector>

#include "engine/JobPaths.h"
#include "engine/StepFailure.h"
#include "platform/FileLock.h"
#include "zip/ZipFileHeader.h"

namespace ZipWork {
class CProgressData;
}

namespace engine {

class UnlockSteps {
public:
    UnlockSteps(std::string archivePath, std::string destination, std::string password,
                ZipWork::CProgressData& progress);

    // Holds the archive against other programs for the rest of the job.
    bool Hold();
    bool Extract();
    bool MoveIntoPlace();
    bool DropArchive();

    // Gives the folders moved into `folder` the bits and times of their
    // entries (after the move: a folder without write permission cannot be
    // moved).
    static void ApplyTopFolders(const std::string& folder, const std::vector<CZipFileHeader>& headers);

    const StepFailure& Failure() const { return m_failure; }

private:
    bool Fail(const std::string& why, const std::string& message = {});
    bool Abandon(const std::string& why);

    std::string m_archivePath;
    std::string m_destination;
    std::string m_password;
    JobPaths m_paths;
    std::string m_temp;
    ZipWork::CProgressData& m_progress;
    platform::FileLock m_hold;
    std::vector<CZipFileHeader> m_headers;
    StepFailure m_failure;
};

}  // namespace engine
