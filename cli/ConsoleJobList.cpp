/*
 * Prints job progress and results on stderr, from any thread, under one mutex. A progress line is
 * redrawn in place with a carriage return and an erase-to-end-of-line sequence, and is erased
 * before any full line or recorded result. Finished and Aborted store an outcome by row and wake
 * WaitForResults, which returns once enough outcomes are stored or StopWaiting is called.
 */
#include "cli/ConsoleJobList.h"

#include <cstdio>

#include "engine/JobTexts.h"

namespace cli {

void ConsoleJobList::ClearLine()
{
    // Callers hold `m_mutex`, so a clear and the next print cannot interleave with another
    // thread's output.
    if (m_lineShown)
        std::fputs("\r\033[K", stderr);
    m_lineShown = false;
}

void ConsoleJobList::Started(int row)
{
    SetProgress(row, 0);
}

void ConsoleJobList::SetProgress(int row, int percent)
{
    if (!m_showProgress)
        return;
    std::lock_guard guard(m_mutex);
    ClearLine();
    std::fprintf(stderr, "%s: %d%%", m_names[row].c_str(), percent);
    std::fflush(stderr);
    m_lineShown = true;
}

void ConsoleJobList::EntryDone(int, const std::string& entryName)
{
    if (m_entries == Entries::Hidden)
        return;
    std::lock_guard guard(m_mutex);
    ClearLine();
    std::fprintf(stderr, "%s %s\n", m_entries == Entries::Added ? "adding" : "extracting", entryName.c_str());
    std::fflush(stderr);
}

void ConsoleJobList::Finished(int row, const engine::JobOutcome& outcome)
{
    Record(row, outcome);
}

void ConsoleJobList::Aborted(int row)
{
    Record(row, engine::outcome::Aborted());
}

void ConsoleJobList::Record(int row, const engine::JobOutcome& outcome)
{
    std::lock_guard guard(m_mutex);
    ClearLine();
    std::fflush(stderr);
    m_outcomes[row] = outcome;
    m_changed.notify_all();
}

void ConsoleJobList::SetRowName(int row, const std::string& name)
{
    std::lock_guard guard(m_mutex);
    m_names[row] = name;
}

void ConsoleJobList::WaitForResults(int count)
{
    std::unique_lock guard(m_mutex);
    // The predicate is checked again on each wake-up, so spurious wake-ups and notifications
    // before `count` is reached go back to waiting.
    m_changed.wait(guard, [&] { return static_cast<int>(m_outcomes.size()) >= count || m_stopWaiting; });
}

void ConsoleJobList::StopWaiting()
{
    std::lock_guard guard(m_mutex);
    m_stopWaiting = true;
    m_changed.notify_all();
}

void ConsoleJobList::ClearProgress()
{
    std::lock_guard guard(m_mutex);
    ClearLine();
    std::fflush(stderr);
}

engine::JobOutcome ConsoleJobList::OutcomeOf(int row)
{
    std::lock_guard guard(m_mutex);
    return m_outcomes[row];
}

}  // namespace cli
