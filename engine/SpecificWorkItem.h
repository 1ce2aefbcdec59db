#pragma once
// One protection job: toggles an item between its plain form and its
// archive, deciding the direction from what is on disk when it runs.
#include <string>

#include "engine/IJobHost.h"
#include "engine/IJobList.h"
#include "engine/JobPaths.h"
#include "engine/WorkItemBase.h"

namespace engine {

// Row texts of a job.
inline constexpr const char* kLockComplete = "The Lock is complete";
inline constexpr const char* kUnlockComplete = "The Unlock is complete";
inline constexpr const char* kAborted = "Aborted";

class SpecificWorkItem : public WorkItemBase {
public:
    SpecificWorkItem(IJobList& list, int row, std::string command, IJobHost& host);

    void DoWork(int threadValue) override;
    void Abort() override;

    // The two directions; both return 1. `result` receives the row text.
    int DoLock(int row, const JobPaths& paths, std::string& result);
    int DoUnlock(int row, const JobPaths& paths, std::string& result);

private:
    // Finishes the removal of a plain item whose archive was already in
    // place when an earlier run stopped; false when that cannot be done.
    bool ResumeRemoval(int row, const JobPaths& paths, std::string& result);
    // Finishes the deletion of an archive whose item was already moved into
    // place when an earlier run stopped.
    bool ResumeUnlock(int row, const JobPaths& paths, std::string& result);

    IJobList& m_list;
    int m_row;
    std::string m_command;
    IJobHost& m_host;
};

}  // namespace engine
