#include "engine/SpecificWorkItem.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/CArchiveTask.h"
#include "engine/CFileTools.h"
#include "engine/Locker.h"
#include "engine/PathLock.h"
#include "platform/FileUtil.h"

namespace engine {

namespace {

// The row text when the plain item and its archive are both on disk.
std::string BothExist(const JobPaths& paths, const std::string& why = {})
{
    return "Nothing done: both " + paths.plain + " and its archive exist" + (why.empty() ? "" : " (" + why + ")");
}

// The jobs of this process by item, with their command string and, once
// finished, their row text. A request identical to one already under way
// for the item (a double click, an archive opened twice) is that same
// request: it waits for it and reports its outcome instead of turning the
// item back.
struct RunningJob {
    std::string command;
    std::shared_ptr<std::optional<std::string>> result;
};
std::mutex g_runningMutex;
std::condition_variable g_runningDone;
std::map<std::string, RunningJob> g_running;

}  // namespace

SpecificWorkItem::SpecificWorkItem(IJobList& list, int row, std::string command, IJobHost& host)
    : m_list(list), m_row(row), m_command(std::move(command)), m_host(host)
{
}

void SpecificWorkItem::Abort()
{
    m_list.SetItemText(m_row, kFilenameColumn, kAborted);
}

void SpecificWorkItem::DoWork(int /*threadValue*/)
{
    const std::string path = PathOfCommand(m_command);
    const JobPaths paths = path.empty() ? JobPaths() : JobPaths::From(path);
    const bool named = !paths.name.empty() && paths.name != "." && paths.name != "..";
    // Known as running before the busy count shows it.
    std::shared_ptr<std::optional<std::string>> twin;
    std::shared_ptr<std::optional<std::string>> mine;
    if (named) {
        std::lock_guard guard(g_runningMutex);
        const auto found = g_running.find(paths.plain);
        if (found != g_running.end() && found->second.command == m_command) {
            twin = found->second.result;
        } else {
            mine = std::make_shared<std::optional<std::string>>();
            g_running[paths.plain] = {m_command, mine};
        }
    }

    ++m_host.BusyCounter();
    m_list.EnsureVisible(m_row);
    m_list.StartProgress(m_row, kProgressColumn);

    std::string result;
    if (!path.empty()) {
        // One job per item at a time, whichever process runs it; the
        // second one then sees what the first left on disk.
        PathLock lock;
        std::string error;
        if (!named) {
            result = "Failed: " + path + " does not name a file or folder that can be locked";
        } else if (twin) {
            std::unique_lock guard(g_runningMutex);
            g_runningDone.wait(guard, [&] { return twin->has_value(); });
            result = **twin;
        } else if (!lock.Acquire(paths.plain, &error)) {
            result = "Failed: " + error;
        } else if (!ResumeRemoval(m_row, paths, result) && !ResumeUnlock(m_row, paths, result)) {
            // Leftovers of a run that was cut short; the archive or the
            // plain item still holds everything they held.
            CFileTools::RemovePath(paths.LockTemp());
            CFileTools::RemovePath(paths.UnlockTemp());
            const bool plain = platform::PathExists(paths.plain);
            const bool archive = platform::PathExists(paths.archive);
            if (plain && archive)
                result = BothExist(paths);
            else if (plain)
                DoLock(m_row, paths, result);
            else if (archive)
                DoUnlock(m_row, paths, result);
        }
    }
    if (mine) {
        std::lock_guard guard(g_runningMutex);
        *mine = result;
        const auto found = g_running.find(paths.plain);
        if (found != g_running.end() && found->second.result == mine)
            g_running.erase(found);
        g_runningDone.notify_all();
    }

    m_host.AddItem(paths.plain);
    m_list.EndProgress(m_row, kProgressColumn);
    m_list.SetItemText(m_row, kProgressColumn, result);
    if (--m_host.BusyCounter() == 0)
        m_host.JobsIdle();
}

int SpecificWorkItem::DoLock(int row, const JobPaths& paths, std::string& result)
{
    if (!platform::PathExists(paths.plain))
        return 1;
    const std::vector<std::string> files{paths.parent, paths.plain};
    CArchiveTask task(row, m_list, m_host);
    task.m_operation = "Create";
    task.m_archivePath = paths.archive;
    task.m_fullPath = false;
    task.m_password = true;
    task.m_level = 1;
    task.m_fileList = &files;
    task.Run();
    result = task.Succeeded() ? kLockComplete : task.FailureText();
    return 1;
}

int SpecificWorkItem::DoUnlock(int row, const JobPaths& paths, std::string& result)
{
    if (!platform::PathExists(paths.archive))
        return 1;
    Locker::Instance().Release(paths.archive);
    CArchiveTask task(row, m_list, m_host);
    task.m_operation = "Extract";
    task.m_archivePath = paths.archive;
    task.m_fullPath = true;
    task.m_level = 1;
    task.m_destination = paths.parent;
    task.Run();
    result = task.Succeeded() ? kUnlockComplete : task.FailureText();
    return 1;
}

bool SpecificWorkItem::ResumeRemoval(int row, const JobPaths& paths, std::string& result)
{
    const std::string marker = paths.RemovalMarker();
    if (!platform::PathExists(marker))
        return false;
    const bool plain = platform::PathExists(paths.plain);
    const bool archive = platform::PathExists(paths.archive);
    if (!archive) {
        // Cut short before the archive was in place: the plain item is whole.
        CFileTools::RemovePath(marker);
        return false;
    }
    if (!plain) {
        CFileTools::RemovePath(marker);
        result = kLockComplete;
        return true;
    }
    // A verified archive is in place and the plain item was being removed:
    // check the archive again and remove what it holds.
    CArchiveTask task(row, m_list, m_host);
    AddList list;
    std::string error;
    if (!task.BuildAddList(paths.plain, list, &error) || !task.VerifyArchive(paths.archive, paths.parent, nullptr, &error) ||
        !task.CoveredByArchive(paths.archive, paths.parent, list, &error) || !CArchiveTask::RemoveStored(list, &error)) {
        result = BothExist(paths, error);
        return true;
    }
    CFileTools::RemovePath(marker);
    platform::FsyncParentDir(paths.archive);
    result = kLockComplete;
    return true;
}

bool SpecificWorkItem::ResumeUnlock(int row, const JobPaths& paths, std::string& result)
{
    const std::string marker = paths.UnlockMarker();
    if (!platform::PathExists(marker))
        return false;
    const bool plain = platform::PathExists(paths.plain);
    const bool archive = platform::PathExists(paths.archive);
    if (!plain) {
        // Cut short before the item was in place: the archive is whole.
        CFileTools::RemovePath(marker);
        return false;
    }
    CFileTools::RemovePath(paths.UnlockTemp());
    if (!archive) {
        CFileTools::RemovePath(marker);
        result = kUnlockComplete;
        return true;
    }
    // The item was moved into place; the archive goes only when the item
    // on disk holds exactly what the archive holds.
    CArchiveTask task(row, m_list, m_host);
    AddList list;
    std::string error;
    // A cut between the move and the folders' own bits leaves those bits
    // lost on disk; they come again from the archive before it goes.
    if (!task.BuildAddList(paths.plain, list, &error) ||
        !task.CoveredByArchive(paths.archive, paths.parent, list, &error, true) ||
        !CArchiveTask::RestoreTopFolders(paths.archive, paths.parent, &error)) {
        result = BothExist(paths, error);
        return true;
    }
    Locker::Instance().Release(paths.archive);
    if (::unlink(paths.archive.c_str()) != 0) {
        result = "Unlock incomplete: the archive cannot be removed: " + platform::ErrnoText(errno);
        return true;
    }
    CFileTools::RemovePath(marker);
    platform::FsyncParentDir(paths.archive);
    result = kUnlockComplete;
    return true;
}

}  // namespace engine
