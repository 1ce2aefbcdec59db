#pragma once
// The job window's list as the jobs see them: a job's row shows a progress
// bar while it runs and its outcome's text afterwards, in the progress
// column, or "Aborted" in the name column for a job that never ran. The list
// control delivers calls from worker threads to its own thread itself.
#include "engine/IJobList.h"
#include "engine/JobTexts.h"
#include "gui/controls/CXListCtrl.h"

class CJobListAdapter : public engine::IJobList {
public:
    // The columns of a job row.
    enum Column { kFilenameColumn = 0, kTypeColumn = 1, kProgressColumn = 2, kPathColumn = 3 };

    explicit CJobListAdapter(CXListCtrl& list) : m_list(list) {}

    void Started(int row) override
    {
        m_list.EnsureVisible(row);
        m_list.StartProgress(row, kProgressColumn);
    }
    void SetProgress(int row, int percent) override { m_list.SetProgress(row, kProgressColumn, percent); }
    void Finished(int row, const engine::JobOutcome& outcome) override
    {
        m_list.EndProgress(row, kProgressColumn);
        m_list.SetItemText(row, kProgressColumn, outcome.text);
    }
    void Aborted(int row) override { m_list.SetItemText(row, kFilenameColumn, engine::kAborted); }

private:
    CXListCtrl& m_list;
};
