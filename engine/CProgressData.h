#pragma once
// Progress of one archive task, shown as a percentage in the job's row.
// The library notifies on every chunk; the row hears of it only when the
// percentage changes and at most a few dozen times a second.
#include <chrono>
#include <cstdint>
#include <string>

#include "engine/CancelToken.h"
#include "engine/IJobList.h"
#include "zip/ZipCallback.h"

namespace ZipWork {

class CProgressData : public CZipActionCallback {
public:
    static constexpr std::chrono::milliseconds kMinInterval{40};

    CProgressData(engine::IJobList& list, int row) : m_list(list), m_row(row) {}

    void SetTotal(double total) { m_total = total; }
    double Done() const { return m_done; }
    double Total() const { return m_total; }

    // Library notification: adds `progress` to the amount done.
    bool Callback(int progress) override;
    // Adds bytes counted elsewhere (by workers on other threads).
    void Add(std::uint64_t bytes);
    // Shows the current percentage now, whatever the interval.
    void Show();
    // An entry went into the archive or came out of it.
    void Entry(const std::string& name) { m_list.EntryDone(m_row, name); }
    // While set, a cancelled token makes the library notifications ask the
    // library to stop (null: never); only for a step that may stop anywhere.
    void StopWhen(const engine::CancelToken* token) { m_stop = token; }

private:
    int Percent() const;

    engine::IJobList& m_list;
    int m_row;
    double m_done = 0;
    double m_total = 0;
    int m_shown = -1;
    std::chrono::steady_clock::time_point m_lastShow{};
    const engine::CancelToken* m_stop = nullptr;
};

}  // namespace ZipWork
