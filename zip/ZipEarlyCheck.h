#pragma once
// Reads entries back while the archive is still being written: the data of
// every entry is read from the file as soon as the writer has put it there,
// decrypted (a few pieces side by side on each of several threads, pieces
// of different small entries among them), inflated in order on one more
// thread and its CRC and sizes checked. The final read-back then skips the
// data of an entry this check passed, once the entry's headers in the closed
// archive show exactly the data that was checked: where it starts, the
// cipher's state there, its method, sizes and CRC.
//
// Only a help: an entry it did not check, or could not pass, is read in
// full by the final read-back, which names what is wrong with it. Memory is
// bounded: a few buffers of at most one piece (CZipReadAhead::kChunk) each.
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/UniqueFd.h"
#include "platform/WorkerGroup.h"
#include "zip/ZipKeyCheckpoints.h"

class CZipEarlyCheck {
public:
    // Opens `path` (the archive being written) for reading. `threads` 0: one
    // for every two cores, for the decryption (as many as are granted); one
    // more thread inflates. Where no thread can be started nothing is
    // checked early.
    explicit CZipEarlyCheck(const std::string& path, unsigned threads = 0);
    ~CZipEarlyCheck();
    CZipEarlyCheck(const CZipEarlyCheck&) = delete;
    CZipEarlyCheck& operator=(const CZipEarlyCheck&) = delete;

    // The writer's side, one entry at a time. `keys` is the cipher's state
    // where the data starts (null: not encrypted).
    void Begin(int index, std::uint64_t dataStart, const CZipKeys* keys, bool deflated);
    // The entry's encrypted data passed the next CZipReadAhead::kChunk
    // boundary; `keys` is the state there.
    void Boundary(const CZipKeys& keys);
    // The entry is complete: `size` bytes of data (after the encryption
    // header), `keys` the cipher's state after them.
    void End(std::uint64_t size, std::uint64_t uncompressed, std::uint32_t crc, const CZipKeys* keys);
    // Entry `index` as last begun is not kept (its bytes are cut off or rewritten).
    void Drop(int index);
    // The file holds the writer's final bytes up to `end`.
    void Flushed(std::uint64_t end);
    // No more entries: waits until everything given is checked.
    void Finish();

    // Whether `fd` is open on the very file this check reads.
    bool Reads(int fd) const;
    // After Finish: whether entry `index` was passed with exactly these facts.
    bool Passed(int index, std::uint64_t dataStart, const CZipKeys* keys, bool deflated, std::uint64_t size,
                std::uint64_t uncompressed, std::uint32_t crc) const;

private:
    struct Entry;
    struct Piece;
    struct Slot;
    class Stream;
    // False (and the entry failed) when its data would pass the largest offset.
    bool Publish(std::uint64_t offset, std::uint64_t size, bool last);
    bool ReadAt(char* out, std::uint32_t size, std::uint64_t at) const;
    void Decrypt();
    void Inflate();
    bool Claimable(std::size_t sequence) const;
    // Whether a decrypting thread has a full batch to take (any at the end).
    bool BatchReady() const;
    void Stop();
    // A thread of the check ended on an exception: the check gives up.
    void GiveUp() noexcept;

    platform::UniqueFd m_fd;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::deque<Entry> m_entries;           // one for each Begin, in order (never moved)
    std::deque<std::uint32_t> m_latest;    // entry index -> its last Begin + 1 (0: none); grows without copies
    CZipKeys m_next{};                     // the entry begun last: where its next piece starts
    std::uint64_t m_lastPublished = 0;     // and the bytes of its data given out as pieces
    std::deque<Piece> m_pieces;            // published, not yet inflated
    std::size_t m_firstPiece = 0;          // the sequence number of m_pieces.front()
    std::size_t m_published = 0;
    std::size_t m_claimed = 0;             // pieces taken by a decrypting thread
    std::size_t m_inflated = 0;
    std::uint64_t m_flushed = 0;
    bool m_finishing = false;
    bool m_stop = false;
    std::vector<std::unique_ptr<Slot>> m_slots;
    mutable std::mutex m_mutex;
    std::condition_variable m_decrypters;  // pieces to claim
    std::condition_variable m_inflater;    // a piece is decrypted
    std::condition_variable m_finished;    // everything is inflated
    bool m_working = false;                // the threads run
    platform::WorkerGroup m_inflating;     // one thread
    platform::WorkerGroup m_decrypting;
};
