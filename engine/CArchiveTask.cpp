/*
 * Runs one row's lock or unlock by driving step objects in a fixed order and turning their result
 * into a JobOutcome. Each step returns false on failure and the chain stops at the first one; the
 * step object then tells whether cancellation stopped it (Interrupted) or what failed (Failure),
 * which Fail shows through the host. Both paths bind a progress reporter to the row and show it
 * only on success.
 */
#include "engine/CArchiveTask.h"

#include "engine/ArchiveProof.h"
#include "engine/CProgressData.h"
#include "engine/DiskSteps.h"
#include "engine/JobTexts.h"
#include "engine/LockSteps.h"
#include "engine/UnlockSteps.h"
#include "zip/ZipArchive.h"

namespace engine {

CArchiveTask::CArchiveTask(int row, IJobList& list, IJobHost& host) : m_row(row), m_list(list), m_host(host) {}

JobOutcome CArchiveTask::Fail(const StepFailure& failure)
{
    if (!failure.message.empty())
        m_host.ShowMessage(failure.message, failure.caption.empty() ? disk::kCaption : failure.caption, failure.icon);
    return outcome::Failed(failure.row);
}

void CArchiveTask::SafeClose(CZipArchive& archive, bool keepDirectory)
{
    try {
        // If closing throws, a second close with afAfterException is tried and its errors
        // swallowed, so no std::exception leaves SafeClose.
        archive.CloseArchive(keepDirectory ? CZipArchive::afWriteDir : CZipArchive::afNoException);
    } catch (const std::exception&) {
        try {
            archive.CloseArchive(CZipArchive::afAfterException);
        } catch (const std::exception&) {
        }
    }
}

JobOutcome CArchiveTask::Lock(const JobPaths& paths)
{
    ZipWork::CProgressData progress(m_list, m_row);
    // Level 1, entries named from the item's folder, encrypted.
    LockSteps steps(paths.plain, paths.parent, paths.archive, ArchiveSecrets::From(m_host), progress, {1, false, true});
    steps.StopWhen(m_host.Cancellation());
    AddList list;
    // Short-circuit order: Write only after Collect filled the list, Seal after Write, Commit
    // last.
    if (!steps.Collect(list) || !steps.Write(list) || !steps.Seal(list) || !steps.Commit(list))
        return steps.Interrupted() ? outcome::Interrupted() : Fail(steps.Failure());
    progress.Show();
    return outcome::LockComplete();
}

JobOutcome CArchiveTask::Unlock(const JobPaths& paths)
{
    ZipWork::CProgressData progress(m_list, m_row);
    UnlockSteps steps(paths.archive, paths.parent, ArchiveSecrets::From(m_host), progress);
    steps.StopWhen(m_host.Cancellation());
    // The owner question is asked only once Hold succeeded, and before Inspect reads the archive.
    if (!steps.Hold())
        return Fail(steps.Failure());
    // Another user's archive restores what she chose under the item's name:
    // only the user's word unlocks it.
    if (const std::string owner = ArchiveProof::OtherOwner(paths.archive);
        !owner.empty() && !m_host.AllowOtherOwner(paths.archive, OtherOwnerQuestion(paths.archive, owner)))
        return outcome::Refused(OtherOwnerRefused(paths.archive, owner));
    if (!steps.Inspect()) {
        const JobOutcome failed = Fail(steps.Failure());
        // A refusal keeps Fail's row text but becomes a refused outcome, after its message was
        // already shown.
        return steps.Refused() ? outcome::Refused(failed.text) : failed;
    }
    // Nothing proves an unsealed archive untouched: in strong mode only the
    // user's word unlocks it, and its row says so.
    const bool unproven = steps.NeedsConsent();
    if (unproven && !m_host.AllowUnproven(paths.archive, UnprovenQuestion(paths.archive, steps.IsClassic())))
        return outcome::Refused(UnprovenRefused(steps.IsClassic()));
    if (!steps.Extract() || !steps.MoveIntoPlace() || !steps.DropArchive())
        return steps.Interrupted() ? outcome::Interrupted() : Fail(steps.Failure());
    progress.Show();
    // The unproven flag reaches the outcome, so the row records that the user's consent unlocked
    // it.
    return unproven ? outcome::UnlockCompleteUnproven(steps.IsClassic()) : outcome::UnlockComplete();
}

}  // namespace engine
