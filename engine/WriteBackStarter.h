#pragma once
// While a large tree is extracted on a file system made durable by one
// syncfs at the end (DurableTree.h), starts the write-back of what came
// out every kEvery bytes with a syncfs of its own on a disk-wait thread:
// the kernel's flusher writes while the extraction goes on, and the final
// syncfs waits only for the tail. Nothing here decides durability: the
// final syncfs, through the caller's own descriptor, reports every
// write-back error since the folder was opened.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/UniqueFd.h"
#include "platform/WorkerGroup.h"

namespace engine {

class WriteBackStarter {
public:
    static constexpr std::uint64_t kEvery = 64u << 20;

    // `fd`: a folder on that file system; below 0 nothing is started.
    explicit WriteBackStarter(int fd);
    ~WriteBackStarter();
    WriteBackStarter(const WriteBackStarter&) = delete;
    WriteBackStarter& operator=(const WriteBackStarter&) = delete;

    // `bytes` more were written.
    void Wrote(std::uint64_t bytes);

private:
    platform::UniqueFd m_fd;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::uint64_t m_pending = 0;  // written since the last syncfs began
    bool m_stop = false;
    platform::WorkerGroup m_thread{platform::WorkerGroup::Kind::DiskWait};
};

}  // namespace engine
