#pragma once
// The data of several large entries of the traditional cipher, read and
// decrypted side by side by threads of its own while each entry's reader
// inflates and writes what came before. Within one entry the cipher is
// serial byte by byte, so one entry alone keeps a core at a third of what
// it can do; a thread here takes a chunk of each of up to four entries and
// decrypts them in one loop, where each stream's wait on its previous byte
// is filled by the others. There is a thread for every four entries
// joined (at least one, at most the given number); a thread turns from
// entry to entry, four at a time. Each entry's chunks still come in order,
// each decrypted from the state the one before ended in.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "zip/ZipKeyCheckpoints.h"
#include "zip/ZipReadAhead.h"
#include "zip/ZipTraditionalCipher.h"

class CZipFile;
namespace platform {
class WorkerGroup;
}

class CZipStreamInterleaver {
public:
    static constexpr std::uint32_t kChunk = CZipReadAhead::kChunk;
    // Per entry: the chunk its reader holds, and the next one, decrypted
    // meanwhile.
    static constexpr unsigned kBuffers = 2;
    static constexpr unsigned kStreamsAThread = ZipTraditionalCipher::kMaxStreams;

    class Stream;

    // `threads` 0: one per core.
    explicit CZipStreamInterleaver(unsigned threads = 0);
    ~CZipStreamInterleaver();
    CZipStreamInterleaver(const CZipStreamInterleaver&) = delete;
    CZipStreamInterleaver& operator=(const CZipStreamInterleaver&) = delete;

    // The `size` encrypted bytes of `file` from `start`, whose cipher state
    // there is `keys`. The file must stay open until the stream is gone.
    // Null when no thread can be had: the caller reads the entry itself.
    std::unique_ptr<Stream> Join(const CZipFile& file, std::uint64_t start, std::uint64_t size, const CZipKeys& keys);

private:
    struct Lane {
        const CZipFile* file = nullptr;
        std::uint64_t start = 0;
        std::uint64_t size = 0;
        std::uint64_t chunks = 0;
        CZipKeys keys{};            // at the start of chunk `filled`
        std::unique_ptr<char[]> buffers[kBuffers];
        std::uint32_t sizes[kBuffers] = {};
        std::uint64_t filled = 0;   // chunks decrypted
        std::uint64_t taken = 0;    // chunks handed to the reader
        bool holding = false;       // the reader holds chunk `taken - 1`
        bool filling = false;       // a thread decrypts chunk `filled`
        bool leaving = false;
        std::exception_ptr error;
    };

    bool Wants(const Lane& lane) const;
    void Work();
    void Leave(Lane* lane);
    std::pair<const char*, std::uint32_t> Next(Lane& lane);

    unsigned m_mostThreads;
    const std::uint32_t* m_table;
    std::mutex m_mutex;
    std::condition_variable m_work;   // a lane wants a chunk, or stop
    std::condition_variable m_ready;  // a chunk is ready, or a lane's chunk is done
    std::list<Lane*> m_lanes;
    std::vector<std::unique_ptr<char[]>> m_spare;  // buffers of lanes that left
    std::size_t m_turn = 0;  // where the next pick starts: every lane gets its turn
    bool m_stop = false;
    std::vector<std::unique_ptr<platform::WorkerGroup>> m_groups;  // a thread each
};

class CZipStreamInterleaver::Stream {
public:
    ~Stream() { m_owner.Leave(m_lane.get()); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    // The next chunk (the one before is given back). Throws what reading or
    // checking it threw, once the chunks before it were taken.
    std::pair<const char*, std::uint32_t> Next() { return m_owner.Next(*m_lane); }

private:
    friend class CZipStreamInterleaver;
    Stream(CZipStreamInterleaver& owner, std::unique_ptr<Lane> lane) : m_owner(owner), m_lane(std::move(lane)) {}
    CZipStreamInterleaver& m_owner;
    std::unique_ptr<Lane> m_lane;
};
