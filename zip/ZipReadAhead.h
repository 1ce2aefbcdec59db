#pragma once
// Reads (and decrypts) the data of one large entry ahead, on threads of its
// own, while the caller inflates and checks what came before. The
// traditional cipher is serial byte by byte: one worker reads the chunks in
// turn, unless the cipher's state at the start of every chunk is known (the
// writer recorded it), when several workers take a few chunks each and
// decrypt them side by side, and the caller still takes them in order. A
// few fixed buffers, kept for reuse. Where no worker can be had the caller
// fills each chunk itself as it asks for it.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/WorkerGroup.h"

class CZipReadAhead {
public:
    struct Chunk {
        char* data;
        std::uint32_t size;
        std::uint64_t index;  // of the chunk in the entry
    };
    // Fills `count` chunks of consecutive indices (reads and decrypts); runs
    // on a worker.
    using Fill = std::function<void(Chunk* chunks, unsigned count)>;

    static constexpr std::uint32_t kChunk = 1u << 20;
    static constexpr std::uint64_t kWorthIt = 4u << 20;  // smaller entries read inline
    static constexpr unsigned kMaxWorkers = 4;
    static constexpr unsigned kMaxBatch = 4;

    CZipReadAhead() = default;
    ~CZipReadAhead() { Stop(); }
    CZipReadAhead(const CZipReadAhead&) = delete;
    CZipReadAhead& operator=(const CZipReadAhead&) = delete;

    // More than one worker, and more than one chunk a call, only where
    // every chunk can be filled on its own. As many workers as are granted.
    void Start(std::uint64_t total, Fill fill, unsigned workers = 1, unsigned batch = 1);
    bool Active() const { return m_active; }
    // The next chunk (the one before is given back). Rethrows a worker's failure.
    std::pair<const char*, std::uint32_t> Next();
    // Stops the workers after their current chunks and waits for them.
    void Stop();

private:
    void Work();

    static constexpr unsigned kBuffers = kMaxWorkers * kMaxBatch + 2;
    std::unique_ptr<char[]> m_buffers[kBuffers];
    std::uint32_t m_sizes[kBuffers] = {};
    bool m_ready[kBuffers] = {};
    unsigned m_slots = 0;         // buffers in use: a batch for each worker, + 2
    unsigned m_batch = 1;
    std::uint64_t m_total = 0;
    std::uint64_t m_chunks = 0;
    std::uint64_t m_claimed = 0;  // chunks given to workers
    std::uint64_t m_taken = 0;    // chunks handed to the caller
    bool m_holding = false;       // the caller holds chunk m_taken - 1
    bool m_stop = false;
    std::exception_ptr m_error;
    Fill m_fill;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_active = false;
    bool m_inline = false;  // no worker: Next fills each chunk
    platform::WorkerGroup m_group;
};
