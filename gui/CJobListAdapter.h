#pragma once
// The job window's list as the jobs see it. The list control delivers calls
// from worker threads to its own thread itself, so this only forwards.
#include "engine/IJobList.h"
#include "gui/controls/CXListCtrl.h"

class CJobListAdapter : public engine::IJobList {
public:
    explicit CJobListAdapter(CXListCtrl& list) : m_list(list) {}

    void EnsureVisible(int row) override { m_list.EnsureVisible(row); }
    void StartProgress(int row, int column) override { m_list.StartProgress(row, column); }
    void SetProgress(int row, int column, int percent) override { m_list.SetProgress(row, column, percent); }
    void EndProgress(int row, int column) override { m_list.EndProgress(row, column); }
    void SetItemText(int row, int column, const std::string& text) override { m_list.SetItemText(row, column, text); }

private:
    CXListCtrl& m_list;
};
