#pragma once
// Works on many entries of one archive at once: every thread opens the
// archive read-only for itself (its own file position, codec state and
// keys) and reads through the caller's parsed directory, which all of them
// share, takes the next entry from a shared counter and runs the job on it.
// The caller's thread only reports progress (extractions count as their
// bytes come, other jobs when each entry is done), so callbacks that are not
// thread-safe stay on the thread that owns them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zip/ZipSecret.h"

class CZipAesKeyCache;
class CZipArchive;

class CZipParallelEntries {
public:
    // Runs on a worker thread with that thread's archive (password set).
    using Job = std::function<void(CZipArchive& archive, int index)>;
    // Called on the caller's thread with the bytes finished since the last call.
    using Progress = std::function<void(std::uint64_t bytes)>;

    // `source`: the archive, open read-only; it stays open and unchanged
    // while Run works. `threads` 0: one per core. Sizes weigh the progress
    // (one per index).
    CZipParallelEntries(const CZipArchive& source, std::string_view password, unsigned threads = 0);

    // Threads then take neighbouring small entries a few at a time and have
    // their data decrypted side by side before the job runs on each one.
    void SetSideBySide(bool on = true) { m_sideBySide = on; }
    // Every thread's archive takes AES entries' keys from `cache` (kept by
    // the caller, shared by the threads).
    void SetAesKeyCache(CZipAesKeyCache* cache) { m_aesKeys = cache; }

    // Stops at the first failure: entries not yet started are skipped, the
    // running ones finish, then that failure is thrown again here.
    void Run(const std::vector<int>& indices, const std::vector<std::uint64_t>& sizes, const Job& job,
             const Progress& progress) const;

private:
    // Entries up to which threads are added for the large entries' readers.
    static constexpr std::size_t kExtraReadersUpTo = 4096;

    const CZipArchive& m_source;
    CZipSecret m_password;
    unsigned m_threads;
    bool m_sideBySide = false;
    CZipAesKeyCache* m_aesKeys = nullptr;
};
