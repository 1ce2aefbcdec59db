#pragma once
// The rows of the job window as the jobs see them. Called from worker
// threads; an implementation delivers each call to its window before it
// returns (the GUI) or prints it (the console).
#include <string>

namespace engine {

// The columns of a job row.
enum JobColumn { kFilenameColumn = 0, kTypeColumn = 1, kProgressColumn = 2, kPathColumn = 3 };

class IJobList {
public:
    virtual ~IJobList() = default;

    virtual void EnsureVisible(int row) = 0;
    // Progress bar in a cell, with the percentage shown and no fixed text.
    virtual void StartProgress(int row, int column) = 0;
    virtual void SetProgress(int row, int column, int percent) = 0;  // 0..100
    virtual void EndProgress(int row, int column) = 0;
    virtual void SetItemText(int row, int column, const std::string& text) = 0;
};

}  // namespace engine
