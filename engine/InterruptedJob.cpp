#include "engine/InterruptedJob.h"

#include <unistd.h>

#include "engine/ArchiveCheck.h"
#include "engine/ArchiveProof.h"
#include "engine/HelperFiles.h"
#include "engine/JobTexts.h"
#include "engine/LockSteps.h"
#include "engine/Locker.h"
#include "engine/TreeCollector.h"
#include "engine/UnlockSteps.h"
#include "platform/FileUtil.h"

namespace engine {

namespace {

std::optional<FinishedJob> FinishRemoval(const JobPaths& paths, IJobHost& host)
{
    const std::string marker = paths.RemovalMarker();
    const auto record = HelperFiles::ReadMarker(marker);
    if (!record)
        return std::nullopt;
    if (record->kind != MarkerRecord::Kind::Removal || !HelperFiles::SameArchive(*record, paths.archive)) {
        ::unlink(marker.c_str());  // not this item's archive: stale
        return std::nullopt;
    }
    FinishedJob done{true, outcome::LockComplete()};
    if (platform::PathExists(paths.plain)) {
        // A verified archive is in place and the plain item was being
        // removed: check the archive again and remove what it holds.
        AddList list;
        std::string error;
        const ArchiveSecrets secrets = ArchiveSecrets::For(host, paths.archive);
        // The marker proves this user's job wrote and verified an archive
        // with this stamp; what stands at its name must still be the user's
        // own, and proven by its seal when it has one.
        const std::string doubt = ArchiveProof::Doubt(paths.archive, secrets, ArchiveProof::Seal::Read,
                                                      ArchiveProof::Classic::Vouched);
        if (!doubt.empty())
            done = {true, outcome::BothKept(paths, doubt)};
        else if (!TreeCollector::Build(paths.plain, list, &error) ||
            !ArchiveCheck::ReadBack(paths.archive, paths.parent, nullptr, secrets, nullptr, &error) ||
            !ArchiveCheck::Covers(paths.archive, paths.parent, list, false, secrets, &error))
            done = {true, outcome::BothExist(paths, error)};
        else if (const auto removal = LockSteps::RemoveStored(list, &error); removal == LockSteps::Removal::Cut)
            return FinishedJob{true, outcome::Failed("Lock failed: cut short")};  // the marker stays, as after a crash
        else if (removal == LockSteps::Removal::Failed)
            done = {true, outcome::BothExist(paths, error)};
    }
    ::unlink(marker.c_str());
    platform::FsyncParentDir(paths.archive);
    return done;
}

std::optional<FinishedJob> FinishUnlock(const JobPaths& paths, IJobHost& host, ZipWork::CProgressData& progress)
{
    const std::string marker = paths.UnlockMarker();
    const auto record = HelperFiles::ReadMarker(marker);
    if (!record)
        return std::nullopt;
    const bool archive = platform::PathExists(paths.archive);
    // A marker that knows its archive by content needs no inode of the item
    // either (a copy or a remount changes both): the archive goes only when
    // the item on disk holds exactly what it holds.
    const bool byContent = !record->stamp.digest.empty();
    const bool sameItem = byContent ? platform::PathExists(paths.plain)
                                    : HelperFiles::IdOf(paths.plain) == std::optional<FileId>(record->item);
    if (record->kind != MarkerRecord::Kind::Unlock || !sameItem ||
        (archive && !HelperFiles::SameArchive(*record, paths.archive))) {
        ::unlink(marker.c_str());  // not this item or not its archive: stale
        return std::nullopt;
    }
    if (!archive) {
        ::unlink(marker.c_str());
        platform::FsyncParentDir(paths.archive);
        return FinishedJob{false, outcome::UnlockComplete()};
    }
    // The item was moved into place; the archive goes only when its seal,
    // if it has one, still holds and the item on disk holds exactly what
    // the archive holds.
    Locker::Instance().Release(paths.archive);
    UnlockSteps steps(paths.archive, paths.parent, ArchiveSecrets::From(host), progress);
    // Held by another program for now: the marker stays for the next run.
    if (!steps.Hold())
        return FinishedJob{false, outcome::Failed(steps.Failure().row)};
    if (!steps.FinishInterrupted()) {
        ::unlink(marker.c_str());
        return FinishedJob{false, outcome::BothExist(paths, steps.Failure().row)};
    }
    return FinishedJob{false, outcome::UnlockComplete()};
}

}  // namespace

std::optional<FinishedJob> InterruptedJob::Finish(const JobPaths& paths, IJobHost& host,
                                                  ZipWork::CProgressData& progress)
{
    if (auto done = FinishRemoval(paths, host))
        return done;
    return FinishUnlock(paths, host, progress);
}

}  // namespace engine
