#include "engine/BothForms.h"

#include "engine/ArchiveCheck.h"
#include "engine/ArchiveProof.h"
#include "engine/JobTexts.h"
#include "engine/LockSteps.h"
#include "engine/TreeCollector.h"

namespace engine {

std::optional<JobOutcome> BothForms::Check(const JobPaths& paths, IJobHost& host, bool unlocking)
{
    AddList list;
    std::string error;
    const ArchiveSecrets secrets = ArchiveSecrets::For(host, paths.archive);
    if (!TreeCollector::Build(paths.plain, list, &error))
        return outcome::BothExist(paths, error);
    // Another user's archive, or one nothing proves, may list the item's
    // names, sizes and checksums and still not be what the user locked: it
    // is compared only to tell the user what it lists.
    const std::string doubt = ArchiveProof::Doubt(paths.archive, secrets, ArchiveProof::Seal::Skipped);
    const auto compared = ArchiveCheck::Compare(paths.archive, paths.parent, list, secrets, &error);
    if (!doubt.empty())
        return outcome::BothKept(paths, doubt,
                                 compared ? outcome::ListedText(compared->matching, compared->itemFiles, compared->archiveFiles)
                                          : std::string());
    if (!compared)
        return outcome::BothExist(paths, "the archive cannot be read: " + error);
    if (compared->Same())
        return outcome::BothHoldTheSame(paths);
    if (!compared->ItemIsPart())
        return outcome::BothDiffer(paths, compared->matching, compared->itemFiles, compared->archiveFiles);
    if (!unlocking)
        return outcome::ItemIncomplete(paths, compared->matching, compared->archiveFiles);
    // The part on disk goes only when every entry of the archive reads back
    // whole and its seal proves it the user's, and only what did not change
    // since it was compared.
    if (!ArchiveCheck::ReadBack(paths.archive, paths.parent, nullptr, secrets, nullptr, &error))
        return outcome::BothExist(paths, "the archive does not read back: " + error);
    if (const std::string sealDoubt = ArchiveProof::Doubt(paths.archive, secrets, ArchiveProof::Seal::Read);
        !sealDoubt.empty())
        return outcome::BothKept(paths, sealDoubt,
                                 outcome::ListedText(compared->matching, compared->itemFiles, compared->archiveFiles));
    if (LockSteps::RemoveStored(list, &error) != LockSteps::Removal::Done)
        return outcome::BothExist(paths, error);
    return std::nullopt;
}

}  // namespace engine
