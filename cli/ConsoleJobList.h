#pragma once
// The job rows of tervax-cli: a progress line on stderr when it is a
// terminal, with -v a line on stderr for each entry written or extracted
// ("adding NAME", "extracting NAME"), and the outcome of each row kept for
// the result lines.
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "engine/IJobList.h"

namespace cli {

class ConsoleJobList : public engine::IJobList {
public:
    enum class Entries { Hidden, Added, Extracted };
    explicit ConsoleJobList(bool showProgress, Entries entries = Entries::Hidden)
        : m_showProgress(showProgress), m_entries(entries)
    {
    }

    void Started(int row) override;
    void SetProgress(int row, int percent) override;
    void EntryDone(int row, const std::string& entryName) override;
    void Finished(int row, const engine::JobOutcome& outcome) override;
    void Aborted(int row) override;

    // Names the row in progress lines.
    void SetRowName(int row, const std::string& name);
    // Blocks until `count` rows have their outcome (aborted ones included),
    // or until StopWaiting is called (from any thread).
    void WaitForResults(int count);
    void StopWaiting();
    // Ends the progress line so that a message can follow.
    void ClearProgress();
    engine::JobOutcome OutcomeOf(int row);

private:
    void ClearLine();
    void Record(int row, const engine::JobOutcome& outcome);

    bool m_showProgress;
    Entries m_entries;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<int, std::string> m_names;
    std::map<int, engine::JobOutcome> m_outcomes;
    bool m_lineShown = false;
    bool m_stopWaiting = false;
};

}  // namespace cli
