#pragma once
// The job window's list as the jobs see it: a job's row shows a progress
// bar while it runs and its outcome's text afterwards, in the progress
// column, or "Aborted" in the name column for a job that never ran. Calls
// from worker threads are queued to the list's thread and never waited for.
#include "engine/IJobList.h"
#include "engine/JobTexts.h"
#include "gui/GuiThread.h"
#include "gui/controls/CXListCtrl.h"

class CJobListAdapter : public engine::IJobList {
public:
    // The columns of a job row.
    enum Column { kFilenameColumn = 0, kTypeColumn = 1, kProgressColumn = 2, kPathColumn = 3 };

    explicit CJobListAdapter(CXListCtrl& list) : m_list(list) {}

    void Started(int row) override
    {
        Post([row](CXListCtrl& list) {
            list.EnsureVisible(row);
            list.StartProgress(row, kProgressColumn);
        });
    }
    void SetProgress(int row, int percent) override
    {
        Post([row, percent](CXListCtrl& list) { list.SetProgress(row, kProgressColumn, percent); });
    }
    void Finished(int row, const engine::JobOutcome& outcome) override
    {
        Post([row, text = outcome.text](CXListCtrl& list) {
            list.EndProgress(row, kProgressColumn);
            list.SetItemText(row, kProgressColumn, text);
        });
    }
    void Aborted(int row) override
    {
        Post([row](CXListCtrl& list) { list.SetItemText(row, kFilenameColumn, engine::kAborted); });
    }

private:
    template <typename F>
    void Post(F&& work)
    {
        app::PostToGuiThread(&m_list, [&list = m_list, work = std::forward<F>(work)] { work(list); });
    }

    CXListCtrl& m_list;
};
