#pragma once
// The job window: one row per protection job since the program started,
// with a progress bar while the job runs and its result afterwards. It owns
// the work queue the jobs run on. Created hidden; shown for every job.
#include "gui/CJobListAdapter.h"
#include "engine/CWorkQueue.h"
#include "engine/JobRequest.h"
#include "gui/controls/CBannerDialog.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace engine {
class IJobHost;
}
class CHButton;
class CXListCtrl;

class CWQDemoDlg : public CBannerDialog {
    Q_OBJECT
public:
    enum { IDD = 187, IDC_LIST = 1074, IDC_CLOSE = 2 };

    // `showMainWindow` brings the main window forward for a command line
    // without a path.
    CWQDemoDlg(engine::IJobHost& host, std::function<void()> showMainWindow);
    ~CWQDemoDlg() override;

    // Starts the worker threads.
    void StartQueue();
    // Adds a row for the request's path and queues its job (GUI thread); a
    // command line that named no item (nullopt) brings the main window
    // forward instead.
    void AddJob(const std::optional<engine::JobRequest>& request);
    // A request handed over by the application: shows the window, adds the
    // job, and brings the window forward once the current batch of
    // hand-overs is done (one raise and one paint per batch, not per row).
    void HandOver(const std::optional<engine::JobRequest>& request);
    // The last running job has ended: hides the window unless jobs are
    // still waiting or running.
    void HideIfIdle();
    // Jobs queued that have not yet ended (GUI thread).
    int UnfinishedJobs() const { return m_unfinished.load(); }
    // Stops the queue: running jobs finish while this thread keeps serving
    // their calls; queued ones are marked "Aborted". Idempotent.
    void Shutdown();

    CXListCtrl& List() { return *m_list; }
    CHButton& CloseButton() { return *m_close; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    engine::IJobHost& m_host;
    std::function<void()> m_showMainWindow;
    CXListCtrl* m_list = nullptr;
    CHButton* m_close = nullptr;
    std::unique_ptr<CJobListAdapter> m_jobList;
    engine::CWorkQueue m_queue;
    bool m_started = false;
    bool m_stopped = false;
    bool m_raisePending = false;
    // Queued or running jobs; each one counts itself out when it ends.
    std::atomic<int> m_unfinished{0};

    class CountedJob;
};
