#pragma once
// The keys of one job's WinZip AES entries under one password, each derived
// once: PBKDF2 costs about a millisecond an entry, and a job meets every
// entry several times (written, read back, extracted, compared). Each entry
// has its own salt, so keys are found by salt (and strength). The keys sit
// in locked pages kept out of core dumps and are wiped when the cache goes,
// at the end of the job. Safe to share between threads.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "zip/ZipSecret.h"

class CZipAesKeyCache {
public:
    // AES key, HMAC key and password verifier of the strongest kind.
    static constexpr std::size_t kMostKeyBytes = 2 * 32 + 2;
    static constexpr std::size_t kMostSalt = 16;

    explicit CZipAesKeyCache(std::string_view password);
    CZipAesKeyCache(const CZipAesKeyCache&) = delete;
    CZipAesKeyCache& operator=(const CZipAesKeyCache&) = delete;

    // Whether keys of this cache are keys of `password`.
    bool Serves(std::string_view password) const;
    // Fills `out` with the key bytes (`size` of them, at most kMostKeyBytes)
    // for the salt, deriving them the first time.
    void Get(int strength, const unsigned char* salt, unsigned char* out, std::size_t size);
    // A salt made for a new entry: true only the first time it is asked for,
    // so that one salt never encrypts two entries' data.
    bool ClaimForWriting(int strength, const unsigned char* salt);

private:
    using Key = std::array<unsigned char, 1 + kMostSalt>;  // strength, salt
    struct Slot {
        std::uint32_t index;
        bool written;
    };
    static Key MakeKey(int strength, const unsigned char* salt);
    unsigned char* At(std::uint32_t index);

    CZipSecret m_password;
    std::mutex m_mutex;
    std::map<Key, Slot> m_slots;
    std::vector<CZipSecret> m_pages;  // the keys, kPerPage to a page
    std::uint32_t m_count = 0;
};
