#include "cli/ConsoleJobList.h"

#include <cstdio>

#include "engine/SpecificWorkItem.h"

namespace cli {

void ConsoleJobList::ClearLine()
{
    if (m_lineShown)
        std::fputs("\r\033[K", stderr);
    m_lineShown = false;
}

void ConsoleJobList::StartProgress(int row, int column)
{
    SetProgress(row, column, 0);
}

void ConsoleJobList::SetProgress(int row, int, int percent)
{
    if (!m_showProgress)
        return;
    std::lock_guard guard(m_mutex);
    ClearLine();
    std::fprintf(stderr, "%s: %d%%", m_names[row].c_str(), percent);
    std::fflush(stderr);
    m_lineShown = true;
}

void ConsoleJobList::EndProgress(int, int)
{
    std::lock_guard guard(m_mutex);
    ClearLine();
    std::fflush(stderr);
}

void ConsoleJobList::SetItemText(int row, int column, const std::string& text)
{
    std::lock_guard guard(m_mutex);
    if (column == engine::kProgressColumn) {
        m_results[row] = text;
    } else if (column == engine::kFilenameColumn && text == engine::kAborted) {
        m_aborted[row] = true;
    } else {
        return;
    }
    ++m_finished;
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
    m_changed.wait(guard, [&] { return m_finished >= count; });
}

std::string ConsoleJobList::ResultOf(int row)
{
    std::lock_guard guard(m_mutex);
    return m_results[row];
}

bool ConsoleJobList::WasAborted(int row)
{
    std::lock_guard guard(m_mutex);
    return m_aborted[row];
}

}  // namespace cli
