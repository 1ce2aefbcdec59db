#include "engine/SpecificWorkItem.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "core/CCmdLineParser.h"
#include "engine/CArchiveTask.h"
#include "engine/CProgressData.h"
#include "engine/HelperFiles.h"
#include "engine/InterruptedJob.h"
#include "engine/Locker.h"
#include "engine/PathLock.h"
#include "platform/FileUtil.h"

namespace engine {

namespace {

// The latest request of this process for each item, with its command
// string and, once settled, its row text. A request identical to the
// latest one for its item, while that one is queued or running (a double
// click, an archive opened twice), is that same request: it waits for it
// and reports its outcome instead of turning the item back.
struct LatestRequest {
    std::string command;
    std::shared_ptr<std::optional<std::string>> outcome;
};
std::mutex g_requestsMutex;
std::condition_variable g_requestSettled;
std::map<std::string, LatestRequest> g_requests;

bool Named(const JobPaths& paths)
{
    return !paths.name.empty() && paths.name != "." && paths.name != "..";
}

}  // namespace

Direction DirectionOfCommand(const std::string& command)
{
    CCmdLineParser parser(command);
    const bool hide = parser.HasKey("hide");
    const bool show = parser.HasKey("show");
    return hide == show ? Direction::FromDisk : hide ? Direction::Lock : Direction::Unlock;
}

SpecificWorkItem::SpecificWorkItem(IJobList& list, int row, std::string command, IJobHost& host)
    : m_list(list), m_row(row), m_command(std::move(command)), m_host(host)
{
    const std::string path = PathOfCommand(m_command);
    const JobPaths paths = path.empty() ? JobPaths() : JobPaths::From(path);
    if (!Named(paths))
        return;
    m_plain = paths.plain;
    std::lock_guard guard(g_requestsMutex);
    const auto found = g_requests.find(m_plain);
    if (found != g_requests.end() && found->second.command == m_command && !found->second.outcome->has_value()) {
        m_twin = found->second.outcome;
    } else {
        m_mine = std::make_shared<std::optional<std::string>>();
        g_requests[m_plain] = {m_command, m_mine};
    }
}

SpecificWorkItem::~SpecificWorkItem()
{
    if (m_mine && !m_mine->has_value())
        Settle(kAborted);
}

void SpecificWorkItem::Settle(const std::string& result)
{
    if (!m_mine)
        return;
    std::lock_guard guard(g_requestsMutex);
    *m_mine = result;
    const auto found = g_requests.find(m_plain);
    if (found != g_requests.end() && found->second.outcome == m_mine)
        g_requests.erase(found);
    g_requestSettled.notify_all();
}

void SpecificWorkItem::Abort()
{
    m_list.SetItemText(m_row, kFilenameColumn, kAborted);
    Settle(kAborted);
}

void SpecificWorkItem::DoWork(int /*threadValue*/)
{
    const std::string path = PathOfCommand(m_command);
    const JobPaths paths = path.empty() ? JobPaths() : JobPaths::From(path);

    ++m_host.BusyCounter();
    m_list.EnsureVisible(m_row);
    m_list.StartProgress(m_row, kProgressColumn);

    std::string result;
    if (!path.empty()) {
        if (!Named(paths)) {
            result = "Failed: " + path + " does not name a file or folder that can be locked";
        } else if (m_twin) {
            std::unique_lock guard(g_requestsMutex);
            g_requestSettled.wait(guard, [&] { return m_twin->has_value(); });
            result = **m_twin;
        } else {
            result = Run(paths, DirectionOfCommand(m_command));
        }
    }
    Settle(result);

    m_host.AddItem(paths.plain);
    m_list.EndProgress(m_row, kProgressColumn);
    m_list.SetItemText(m_row, kProgressColumn, result);
    if (--m_host.BusyCounter() == 0)
        m_host.JobsIdle();
}

std::string SpecificWorkItem::Run(const JobPaths& paths, Direction direction)
{
    // One job per item at a time, whichever process runs it; the second
    // one then sees what the first left on disk.
    PathLock lock;
    std::string error;
    if (!lock.Acquire(paths.plain, &error))
        return "Failed: " + error;
    if (const std::string foreign = HelperFiles::ForeignHelper(paths); !foreign.empty())
        return "Failed: " + foreign +
               " has the name of one of the program's work files but the program did not make it; it was left alone "
               "(move or rename it, then try again)";
    // Work folders never hold the only copy of anything: until the archive
    // is renamed into place the plain item is whole, and until the item is
    // moved out the archive is.
    HelperFiles::RemoveLeftovers(paths);
    ZipWork::CProgressData progress(m_list, m_row);
    if (const auto finished = InterruptedJob::Finish(paths, m_host, progress)) {
        const bool asked = direction == Direction::FromDisk || (direction == Direction::Lock) == finished->locked;
        if (!finished->succeeded || asked)
            return finished->result;
    }

    std::string result;
    const bool plain = platform::PathExists(paths.plain);
    const bool archive = platform::PathExists(paths.archive);
    if (plain && archive)
        return BothExist(paths);
    switch (direction) {
    case Direction::FromDisk:
        if (plain)
            DoLock(m_row, paths, result);
        else if (archive)
            DoUnlock(m_row, paths, result);
        break;
    case Direction::Lock:
        if (plain)
            DoLock(m_row, paths, result);
        else if (archive)
            result = kAlreadyLocked;
        break;
    case Direction::Unlock:
        if (archive)
            DoUnlock(m_row, paths, result);
        else if (plain)
            result = kNotLocked;
        break;
    }
    return result;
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

}  // namespace engine
