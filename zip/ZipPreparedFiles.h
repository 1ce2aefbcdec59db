#pragma once
// Reads and deflates the small files of a list ahead of the one writer that
// puts them into an archive in order, on every core: many small entries are
// then compressed side by side while the writer only encrypts and writes.
// Memory is bounded: a few slots, each holding one file of at most kMaxSize
// and its deflated form, reused in turn. A file that cannot be prepared
// (too large, not a plain file, unreadable, changing) is left to the
// writer, which reads it itself and reports what is wrong with it.
#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zip/ZipCodec.h"

struct CZipPreparedFile {
    // What the file was when it was read; the writer uses the bytes only
    // while its own lstat still says the same.
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t mtimeNs = 0;
    std::uint32_t size = 0;
    std::uint32_t crc = 0;
    const char* plain = nullptr;
    // Raw deflate of the whole file at `level` (none when level is 0).
    int level = 0;
    const char* deflated = nullptr;
    std::uint32_t deflatedSize = 0;

    bool Describes(const struct stat& st) const;
};

class CZipPreparedFiles {
public:
    static constexpr std::uint32_t kMaxSize = 256u << 10;

    // `paths` (kept by the caller) in the writer's order; an empty path is
    // not prepared. `threads` 0: one per core.
    CZipPreparedFiles(const std::vector<std::string>& paths, int level, unsigned threads = 0);
    ~CZipPreparedFiles();
    CZipPreparedFiles(const CZipPreparedFiles&) = delete;
    CZipPreparedFiles& operator=(const CZipPreparedFiles&) = delete;

    // Paths[index] prepared, or null; valid until the next call. Indices
    // only grow from call to call. One not yet started is the writer's own.
    const CZipPreparedFile* Take(std::size_t index);

private:
    struct Slot;
    void Work();
    void Prepare(Slot& slot, const std::string& path);

    const std::vector<std::string>& m_paths;
    int m_level;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::size_t m_claimed = 0;   // indices given to workers (or kept by the writer)
    std::size_t m_released = 0;  // indices whose slots are free again
    bool m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_workers;  // a slot came free
    std::condition_variable m_writer;   // a file is ready
    std::vector<std::thread> m_threads;
};
