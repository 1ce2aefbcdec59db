#pragma once
// The job window: one row per protection job since the program started,
// with a progress bar while the job runs and its result afterwards. It owns
// the work queue the jobs run on. Created hidden; shown for every job.
#include "gui/CJobListAdapter.h"
#include "engine/CWorkQueue.h"
#include "gui/controls/CBannerDialog.h"

#include <functional>
#include <memory>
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
    // Adds a row for the command's path and queues its job (GUI thread).
    void AddJob(const std::string& commandLine);
    // Stops the queue: running jobs finish while this thread keeps serving
    // their calls; queued ones are marked "Aborted". Idempotent.
    void Shutdown();

    CXListCtrl& List() { return *m_list; }
    CHButton& CloseButton() { return *m_close; }

    // The row counter is program-wide.
    static int RowCounter();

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
};
