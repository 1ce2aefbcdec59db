#pragma once
// What the jobs need of the program that runs them: the GUI implements it
// over its windows, tervax-cli over the console. Called from worker threads;
// an implementation never makes the caller wait on another thread (the GUI
// queues each call to its user-interface thread).
#include <atomic>
#include <string>

#include "engine/CancelToken.h"
#include "zip/ZipSecret.h"

namespace engine {

enum class MessageIcon { Information, Warning, Error };

class IJobHost {
public:
    virtual ~IJobHost() = default;

    // A message box (text, caption, icon) with an OK button; the job goes on
    // while it is shown.
    virtual void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) = 0;
    // Refresh (or add) the item's row in the main window's list; nothing when
    // there is no main window.
    virtual void AddItem(const std::string& plainPath) = 0;
    // The busy counter came back to 0: the job window hides.
    virtual void JobsIdle() = 0;
    // Number of jobs that have started and not finished.
    virtual std::atomic<int>& BusyCounter() = 0;
    // The password classic item archives are written and read with.
    virtual std::string ArchivePassword() = 0;
    // Strong protection: new archives are WinZip AES-256 under the archive key.
    virtual bool StrongProtection() { return false; }
    // A copy of the archive key of this session (the recovery key's text),
    // empty when none is known; strong archives are read with it.
    virtual CZipSecret ArchiveKey() { return {}; }
    // New archives are strong and this one is not sealed (classic, or strong
    // from before seals), so nothing proves it untouched: whether to unlock
    // it anyway. `question` says so for the user.
    virtual bool AllowUnproven(const std::string& /*archivePath*/, const std::string& /*question*/) { return false; }
    // The archive belongs to another user, who may have put anything under
    // the item's name in it: whether to unlock it anyway. `question` says so
    // for the user.
    virtual bool AllowOtherOwner(const std::string& /*archivePath*/, const std::string& /*question*/) { return false; }
    // Once cancelled, running jobs stop at their next safe point and end
    // Interrupted, the item as it was; past the point of no return a job
    // finishes. Never cancelled unless the host says so.
    virtual const CancelToken& Cancellation()
    {
        static const CancelToken never;
        return never;
    }
};

}  // namespace engine
