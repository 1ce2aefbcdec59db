#pragma once
// One protection job. A request that names its direction (a lock or an
// unlock from the main window or tervax-cli) is carried out as asked or,
// when the item is already in that state, reports so; a request that names
// none (a path forwarded by the file manager) takes its direction from what
// is on disk.
#include <memory>
#include <optional>
#include <string>

#include "engine/IJobHost.h"
#include "engine/IJobList.h"
#include "engine/JobOutcome.h"
#include "engine/JobRequest.h"
#include "engine/WorkItemBase.h"

namespace engine {

class SpecificWorkItem : public WorkItemBase {
public:
    SpecificWorkItem(IJobList& list, int row, JobRequest request, IJobHost& host);
    ~SpecificWorkItem() override;

    void DoWork(int threadValue) override;
    void Abort() override;
    void Failed(const std::string& what) noexcept override;

private:
    using Settled = std::shared_ptr<std::optional<JobOutcome>>;
    // What the job does, in whichever way it ends.
    JobOutcome Outcome();
    // Runs the job under the item's lock.
    JobOutcome Run();
    // Publishes the outcome to identical requests that wait for it.
    void Settle(const JobOutcome& outcome);

    IJobList& m_list;
    int m_row;
    JobRequest m_request;
    IJobHost& m_host;
    Settled m_mine;  // set when this is the first of identical requests
    Settled m_twin;  // set when an identical request came first
    bool m_finished = false;  // the row shows the outcome
};

}  // namespace engine
