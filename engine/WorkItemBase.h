#pragma once
// Anything the work queue can run. The queue owns an item until it has run
// DoWork or Abort on it, then destroys it.
#include <string>

namespace engine {

class WorkItemBase {
public:
    virtual ~WorkItemBase() = default;
    // Runs on a worker thread; `threadValue` is the value given for that
    // worker when the queue was created.
    virtual void DoWork(int threadValue) = 0;
    // Called at shutdown instead of DoWork for an item that never ran.
    virtual void Abort() = 0;
    // DoWork ended with an exception (`what` says which); the item reports
    // it as its failure. Must not throw.
    virtual void Failed(const std::string& what) noexcept = 0;
};

}  // namespace engine
