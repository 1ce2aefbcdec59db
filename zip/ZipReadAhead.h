#pragma once
// Reads (and decrypts) the data of one large entry ahead, on its own
// thread, while the caller inflates and checks what came before: the
// traditional cipher is serial byte by byte, so this is the only way one
// entry's read-back uses two cores. A few fixed buffers, kept for reuse.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

class CZipReadAhead {
public:
    // Fills `size` bytes of `buffer` (reads and decrypts); runs on the worker.
    using Fill = std::function<void(char* buffer, std::uint32_t size)>;

    static constexpr std::uint32_t kChunk = 1u << 20;
    static constexpr std::uint64_t kWorthIt = 4u << 20;  // smaller entries read inline

    CZipReadAhead() = default;
    ~CZipReadAhead() { Stop(); }
    CZipReadAhead(const CZipReadAhead&) = delete;
    CZipReadAhead& operator=(const CZipReadAhead&) = delete;

    void Start(std::uint64_t total, Fill fill);
    bool Active() const { return m_worker.joinable(); }
    // The next chunk (the one before is given back). Rethrows the worker's failure.
    std::pair<const char*, std::uint32_t> Next();
    // Stops the worker after its current chunk and waits for it.
    void Stop();

private:
    void Work();

    static constexpr int kBuffers = 3;
    std::unique_ptr<char[]> m_buffers[kBuffers];
    std::uint32_t m_sizes[kBuffers] = {};
    int m_ready = 0;      // filled, not yet taken
    int m_head = 0;       // next to be taken
    bool m_holding = false;  // the caller holds the chunk before m_head
    std::uint64_t m_left = 0;
    bool m_stop = false;
    std::exception_ptr m_error;
    Fill m_fill;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_worker;
};
