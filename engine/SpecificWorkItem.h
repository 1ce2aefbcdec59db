#pragma once
// One protection job. A request that names its direction (a lock or an
// unlock command) is carried out as asked or, when the item is already in
// that state, reports so; a request that names none (a path forwarded by
// the file manager) takes its direction from what is on disk.
#include <memory>
#include <optional>
#include <string>

#include "engine/IJobHost.h"
#include "engine/IJobList.h"
#include "engine/JobPaths.h"
#include "engine/JobTexts.h"
#include "engine/WorkItemBase.h"

namespace engine {

enum class Direction { FromDisk, Lock, Unlock };

// The direction a job command string names: "-hide" locks, "-show" unlocks.
Direction DirectionOfCommand(const std::string& command);

class SpecificWorkItem : public WorkItemBase {
public:
    SpecificWorkItem(IJobList& list, int row, std::string command, IJobHost& host);
    ~SpecificWorkItem() override;

    void DoWork(int threadValue) override;
    void Abort() override;

    // The two directions; both return 1. `result` receives the row text.
    int DoLock(int row, const JobPaths& paths, std::string& result);
    int DoUnlock(int row, const JobPaths& paths, std::string& result);

private:
    using Outcome = std::shared_ptr<std::optional<std::string>>;
    // Runs the job under the item's lock; returns the row text.
    std::string Run(const JobPaths& paths, Direction direction);
    // Publishes the outcome to identical requests that wait for it.
    void Settle(const std::string& result);

    IJobList& m_list;
    int m_row;
    std::string m_command;
    IJobHost& m_host;
    std::string m_plain;
    Outcome m_mine;   // set when this is the first of identical requests
    Outcome m_twin;   // set when an identical request came first
};

}  // namespace engine
