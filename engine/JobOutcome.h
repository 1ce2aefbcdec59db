#pragma once
// How a protection job ended: what happened, and the text its row shows.
// Whoever reports on jobs (the job window, the main window, tervax-cli's
// result lines and exit code) decides by `result`, never by the text.
#include <string>

namespace engine {

enum class JobResult {
    NothingToDo,     // no item named, or neither the item nor its archive is there
    LockComplete,
    UnlockComplete,
    AlreadyLocked,   // a lock request found the item locked
    NotLocked,       // an unlock request found the item plain
    BothExist,       // the item and its archive are both on disk: left alone
    Refused,         // the archive was changed after it was locked, or nothing proves it
                     // untouched, or it belongs to another user, and the user said no:
                     // kept, nothing written
    Aborted,         // the program stopped before the job ran
    Interrupted,     // asked to stop (IJobHost::Cancellation) before its point of no return:
                     // the item is as it was, nothing of the job is left
    Failed,
};

struct JobOutcome {
    JobResult result = JobResult::NothingToDo;
    std::string text;  // the row text (engine/JobTexts)

    // The item is now in the state that was asked for.
    bool StateHolds() const
    {
        return result == JobResult::LockComplete || result == JobResult::UnlockComplete ||
               result == JobResult::AlreadyLocked || result == JobResult::NotLocked;
    }
    // The job locked or unlocked the item.
    bool Succeeded() const { return result == JobResult::LockComplete || result == JobResult::UnlockComplete; }
};

}  // namespace engine
