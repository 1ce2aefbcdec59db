#pragma once
// Runs `work(index, worker)` for every index below `count` on up to `threads`
// threads, this one among them. Each thread takes the next index from a
// shared counter; `worker` (below `threads`) lets a caller keep one buffer a
// thread. Once a call returns false (or throws) no further index is handed
// out; the first exception is thrown again here once every thread has
// ended. A thread that cannot be started leaves its share to the others.
#include <cstddef>
#include <functional>

namespace platform {

// False when any call returned false.
bool ParallelFor(std::size_t count, unsigned threads, const std::function<bool(std::size_t, unsigned)>& work);

// The threads worth running for work that keeps a core busy.
unsigned CoreCount();
// The threads worth running for calls that mostly wait on the disk (fsync,
// unlink on a disk that discards): many waiting at once let the file
// system commit them together.
unsigned DiskWaitThreads();

}  // namespace platform
