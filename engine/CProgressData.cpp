/*
 * Turns byte counts into a whole percentage and passes it to the job's row only when it changes.
 * Callback and Add send at most one update per kMinInterval, but the first update and 100 always
 * go through; Show skips the interval check.
 */
#include "engine/CProgressData.h"

namespace ZipWork {

int CProgressData::Percent() const
{
    if (m_total <= 0)
        return -1;
    const double percent = m_done * 100.0 / m_total;
    // Example: 150 done of a total of 100 gives 150, which is capped at 100; 33.9 is truncated to
    // 33.
    return percent > 100.0 ? 100 : static_cast<int>(percent);
}

bool CProgressData::Callback(int progress)
{
    if (progress > 0)
        m_done += progress;
    const bool goOn = !m_stop || !m_stop->Cancelled();
    const int percent = Percent();
    if (percent < 0 || percent == m_shown)
        return goOn;
    const auto now = std::chrono::steady_clock::now();
    if (m_shown >= 0 && percent < 100 && now - m_lastShow < kMinInterval)
        return goOn;
    m_lastShow = now;
    m_shown = percent;
    m_list.SetProgress(m_row, percent);
    return goOn;
}

void CProgressData::Add(std::uint64_t bytes)
{
    m_done += static_cast<double>(bytes);
    Callback(0);
}

void CProgressData::Show()
{
    const int percent = Percent();
    if (percent < 0 || percent == m_shown)
        return;
    m_shown = percent;
    m_lastShow = std::chrono::steady_clock::now();
    m_list.SetProgress(m_row, percent);
}

}  // namespace ZipWork
