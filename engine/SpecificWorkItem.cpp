#include "engine/SpecificWorkItem.h"

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>

#include "engine/BothForms.h"
#include "engine/CArchiveTask.h"
#include "engine/CProgressData.h"
#include "engine/HelperFiles.h"
#include "engine/InterruptedJob.h"
#include "engine/JobTexts.h"
#include "engine/Locker.h"
#include "engine/PathLock.h"
#include "platform/FileUtil.h"

namespace engine {

namespace {

// The latest request of this process for each item and, once settled, its
// outcome. A request identical to the latest one for its item, while that
// one is queued or running (a double click, an archive opened twice), is
// that same request: it waits for it and reports its outcome instead of
// turning the item back.
struct LatestRequest {
    std::string path;
    Direction direction;
    std::shared_ptr<std::optional<JobOutcome>> outcome;
};
std::mutex g_requestsMutex;
std::condition_variable g_requestSettled;
std::map<std::string, LatestRequest> g_requests;

bool Named(const JobPaths& paths)
{
    return !paths.name.empty() && paths.name != "." && paths.name != "..";
}

}  // namespace

SpecificWorkItem::SpecificWorkItem(IJobList& list, int row, JobRequest request, IJobHost& host)
    : m_list(list), m_row(row), m_request(std::move(request)), m_host(host)
{
    const JobPaths& paths = m_request.paths;
    if (!Named(paths))
        return;
    std::lock_guard guard(g_requestsMutex);
    const auto found = g_requests.find(paths.plain);
    if (found != g_requests.end() && found->second.path == m_request.path &&
        found->second.direction == m_request.direction && !found->second.outcome->has_value()) {
        m_twin = found->second.outcome;
    } else {
        m_mine = std::make_shared<std::optional<JobOutcome>>();
        g_requests[paths.plain] = {m_request.path, m_request.direction, m_mine};
    }
}

SpecificWorkItem::~SpecificWorkItem()
{
    if (m_mine && !m_mine->has_value())
        Settle(outcome::Aborted());
}

void SpecificWorkItem::Settle(const JobOutcome& outcome)
{
    if (!m_mine)
        return;
    std::lock_guard guard(g_requestsMutex);
    if (m_mine->has_value())
        return;
    *m_mine = outcome;
    const auto found = g_requests.find(m_request.paths.plain);
    if (found != g_requests.end() && found->second.outcome == m_mine)
        g_requests.erase(found);
    g_requestSettled.notify_all();
}

void SpecificWorkItem::Abort()
{
    m_list.Aborted(m_row);
    Settle(outcome::Aborted());
}

void SpecificWorkItem::DoWork(int /*threadValue*/)
{
    // The job counts as busy until it has reported, however it ends.
    struct Busy {
        IJobHost& host;
        explicit Busy(IJobHost& h) : host(h) { ++host.BusyCounter(); }
        ~Busy()
        {
            if (--host.BusyCounter() == 0)
                host.JobsIdle();
        }
    } busy(m_host);
    m_list.Started(m_row);

    const JobOutcome outcome = Outcome();
    Settle(outcome);

    m_host.AddItem(m_request.paths.plain);
    m_list.Finished(m_row, outcome);
    m_finished = true;
}

void SpecificWorkItem::Failed(const std::string& what) noexcept
{
    try {
        const JobOutcome outcome = outcome::Unexpected(what);
        Settle(outcome);
        if (!m_finished)
            m_list.Finished(m_row, outcome);
        m_finished = true;
    } catch (...) {
        // Nothing is left to report with.
    }
}

JobOutcome SpecificWorkItem::Outcome()
{
    if (m_request.path.empty())
        return outcome::NothingToDo();
    if (!Named(m_request.paths))
        return outcome::Unnamed(m_request.path);
    if (m_twin) {
        std::unique_lock guard(g_requestsMutex);
        g_requestSettled.wait(guard, [&] { return m_twin->has_value(); });
        return **m_twin;
    }
    // Whatever goes wrong, the job ends with an outcome the user sees and
    // the program goes on; the steps below leave the disk safe on their own.
    try {
        return Run();
    } catch (const std::exception& e) {
        return outcome::Unexpected(e.what());
    } catch (...) {
        return outcome::Unexpected("an unexpected error occurred");
    }
}

JobOutcome SpecificWorkItem::Run()
{
    const JobPaths& paths = m_request.paths;
    const Direction direction = m_request.direction;
    // One job per item at a time, whichever process runs it; the second
    // one then sees what the first left on disk.
    // A cancellation while it waits leaves everything as it was.
    PathLock lock;
    std::string error;
    switch (lock.Take(paths.plain, &m_host.Cancellation(), error)) {
    case PathLock::Taken::Yes:
        break;
    case PathLock::Taken::Stopped:
        return outcome::Interrupted();
    case PathLock::Taken::No:
        return outcome::Failed("Failed: " + error);
    }
    if (const std::string foreign = HelperFiles::ForeignHelper(paths); !foreign.empty())
        return outcome::ForeignHelper(foreign);
    // Work folders never hold the only copy of anything: until the archive
    // is renamed into place the plain item is whole, and until the item is
    // moved out the archive is.
    HelperFiles::RemoveLeftovers(paths);
    {
        ZipWork::CProgressData progress(m_list, m_row);
        if (const auto finished = InterruptedJob::Finish(paths, m_host, progress)) {
            const bool asked = direction == Direction::FromDisk || (direction == Direction::Lock) == finished->locked;
            if (!finished->outcome.Succeeded() || asked)
                return finished->outcome;
        }
    }

    const platform::PathKind archiveKind = platform::GetPathKind(paths.archive);
    if (archiveKind != platform::PathKind::Missing && archiveKind != platform::PathKind::File)
        return outcome::NotAnArchive(paths, platform::KindText(archiveKind));
    const platform::PathKind plainKind = platform::GetPathKind(paths.plain);
    bool plain = plainKind != platform::PathKind::Missing;
    const bool archive = archiveKind == platform::PathKind::File;
    if (plain && archive) {
        if (auto told = BothForms::Check(paths, m_host, direction == Direction::Unlock))
            return *told;
        plain = false;  // an incomplete part of the archive, removed: the unlock runs
    }
    CArchiveTask task(m_row, m_list, m_host);
    const bool locking = direction == Direction::Lock || (direction == Direction::FromDisk && plain);
    if (locking && plainKind == platform::PathKind::Symlink)
        return outcome::ItemIsLink(paths, platform::LinkTarget(paths.plain));
    if (locking && plain)
        return task.Lock(paths);
    if (!locking && archive) {
        Locker::Instance().Release(paths.archive);
        return task.Unlock(paths);
    }
    if (direction == Direction::Lock && archive)
        return outcome::AlreadyLocked();
    if (direction == Direction::Unlock && plain)
        return outcome::NotLocked();
    return outcome::NothingToDo();
}

}  // namespace engine
