#pragma once
// Runs `work(index, worker)` for every index below `count` on up to `threads`
// threads, this one among them, the others from a WorkerGroup of `kind`.
// Each thread takes the next index from a shared counter; `worker` (below
// `threads`) lets a caller keep one buffer a thread. Once a call returns
// false (or throws) no further index is handed out; the first exception is
// thrown again here once every thread has ended. With fewer threads granted
// (or started) this one does the rest.
#include <cstddef>
#include <functional>

#include "platform/WorkerGroup.h"

namespace platform {

// False when any call returned false.
bool ParallelFor(std::size_t count, unsigned threads, const std::function<bool(std::size_t, unsigned)>& work,
                 WorkerGroup::Kind kind = WorkerGroup::Kind::Cores);

}  // namespace platform
