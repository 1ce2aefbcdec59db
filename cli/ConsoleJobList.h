#pragma once
// The job rows of tervax-cli: a progress line on stderr when it is a
// terminal, and the final text of each row kept for the result lines.
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "engine/IJobList.h"

namespace cli {

class ConsoleJobList : public engine::IJobList {
public:
    explicit ConsoleJobList(bool showProgress) : m_showProgress(showProgress) {}

    void EnsureVisible(int) override {}
    void StartProgress(int row, int column) override;
    void SetProgress(int row, int column, int percent) override;
    void EndProgress(int row, int column) override;
    void SetItemText(int row, int column, const std::string& text) override;

    // Names the row in progress lines.
    void SetRowName(int row, const std::string& name);
    // Blocks until `count` rows have their result (or were aborted).
    void WaitForResults(int count);
    std::string ResultOf(int row);
    bool WasAborted(int row);

private:
    void ClearLine();

    bool m_showProgress;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<int, std::string> m_names;
    std::map<int, std::string> m_results;
    std::map<int, bool> m_aborted;
    int m_finished = 0;
    bool m_lineShown = false;
};

}  // namespace cli
