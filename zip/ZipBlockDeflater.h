#pragma once
// Deflates one entry as a row of blocks, each primed with the 32 KiB before
// it and ended on a byte boundary, so that the blocks can be compressed on
// several cores and joined into one valid raw deflate stream (the CRC is
// combined from the blocks' own). Memory is fixed: a few block slots that are
// reused from entry to entry and archive to archive, never whole files.
// Small entries (one block) are compressed on the caller's thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/WorkerGroup.h"
#include "zip/ZipCodec.h"

class CZipBlockDeflater {
public:
    using Sink = std::function<void(const char* data, std::uint32_t size)>;

    static constexpr std::uint32_t kBlockSize = 1u << 20;  // the default
    static constexpr std::uint32_t kWindow = 32768;

    // `threads` 0: one per core (platform::CoreCount); 1: everything on the caller's
    // thread. Blocks of at least 64 KiB. The threads are asked for at the
    // first entry of several blocks; with none granted the caller compresses.
    explicit CZipBlockDeflater(int level, unsigned threads = 0, std::uint32_t blockSize = kBlockSize);
    ~CZipBlockDeflater();
    CZipBlockDeflater(const CZipBlockDeflater&) = delete;
    CZipBlockDeflater& operator=(const CZipBlockDeflater&) = delete;

    int Level() const { return m_level; }
    // Starts an entry. Compressed bytes go to `sink`, in order, on the
    // caller's thread, from Write and Finish.
    void Begin(Sink sink);
    void Write(const void* data, std::uint32_t size);
    void Finish();
    // Drops the entry (after an error): waits for blocks in work, emits nothing.
    void Abandon();

    std::uint32_t Crc() const { return m_crc; }
    std::uint64_t TotalIn() const { return m_totalIn; }
    std::uint64_t TotalOut() const { return m_totalOut; }

private:
    struct Slot;
    Slot& Acquire();
    void Submit(Slot& slot, bool last);
    void EmitOldest();
    void Compress(Slot& slot);
    void Work();
    // Whether threads compress (started now if need be).
    bool StartThreads();

    int m_level;
    unsigned m_threadCount;
    std::uint32_t m_blockSize;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::size_t m_fill = 0;   // slot being filled
    std::size_t m_emit = 0;   // oldest submitted slot
    std::size_t m_pending = 0;  // submitted, not emitted
    bool m_havePrevious = false;
    Sink m_sink;
    std::uint32_t m_crc = 0;
    std::uint64_t m_totalIn = 0;
    std::uint64_t m_totalOut = 0;

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<Slot*> m_queue;
    bool m_stop = false;
    platform::WorkerGroup m_group;
};
