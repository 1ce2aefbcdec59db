#pragma once
// Reads and deflates the small files of a list ahead of the one writer that
// puts them into an archive in order, on every core: many small entries are
// then compressed (and, with a password, encrypted with the traditional
// cipher, or given a WinZip AES salt whose keys are derived here) side by
// side while the writer only puts them in place.
// Memory is bounded: a few slots, each holding one file of at most kMaxSize
// and its deflated form, reused in turn. A file that cannot be prepared
// (too large, not a plain file, unreadable, changing) is left to the
// writer, which reads it itself and reports what is wrong with it.
#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WorkerGroup.h"
#include "zip/ZipCodec.h"
#include "zip/ZipKeyCheckpoints.h"
#include "zip/ZipSecret.h"

class CZipAesKeyCache;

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
    // With a password: the deflated data encrypted with the traditional
    // cipher, after its 12-byte encryption header, ready for the archive.
    const char* encrypted = nullptr;
    std::uint16_t checkTime = 0;  // the DOS time the header's check bytes carry
    CZipKeys passwordKeys{};      // the cipher's state after the password
    CZipKeys dataKeys{};          // after the header
    CZipKeys endKeys{};           // after the data
    // WinZip AES-256: a fresh salt whose keys the cache holds (none for an
    // empty file, which is stored without encryption).
    bool aesSalted = false;
    unsigned char aesSalt[16] = {};

    bool Describes(const struct stat& st) const;
};

class CZipPreparedFiles {
public:
    static constexpr std::uint32_t kMaxSize = 256u << 10;

    // `paths` (kept by the caller, as the strings they point into) in the
    // writer's order; a null path is not prepared. With a `password` the
    // deflated data is encrypted too. With `aesKeys` (kept by the caller)
    // each file gets an AES-256 salt and its keys. `threads` 0: one per core
    // (as many as are granted; with none the writer prepares nothing).
    CZipPreparedFiles(const std::vector<const char*>& paths, int level, std::string_view password = {},
                      unsigned threads = 0, CZipAesKeyCache* aesKeys = nullptr);
    ~CZipPreparedFiles();
    CZipPreparedFiles(const CZipPreparedFiles&) = delete;
    CZipPreparedFiles& operator=(const CZipPreparedFiles&) = delete;

    // Paths[index] prepared, or null; valid until the next call. Indices
    // only grow from call to call. One not yet started is the writer's own.
    const CZipPreparedFile* Take(std::size_t index);

private:
    struct Slot;
    void Work();
    // `random` holds fresh bytes for encryption headers, `randomLeft` of them unused.
    void Prepare(Slot& slot, const char* path, unsigned char* random, std::size_t& randomLeft);
    void Encrypt(Slot& slot, std::time_t mtime, unsigned char* random, std::size_t& randomLeft);

    const std::vector<const char*>& m_paths;
    int m_level;
    CZipSecret m_password;
    CZipAesKeyCache* m_aesKeys;
    CZipKeys m_passwordKeys{};
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::size_t m_claimed = 0;   // indices given to workers (or kept by the writer)
    std::size_t m_released = 0;  // indices whose slots are free again
    bool m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_workers;  // a slot came free
    std::condition_variable m_writer;   // a file is ready
    platform::WorkerGroup m_group;
};
