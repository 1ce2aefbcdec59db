/*
 * Caches derived WinZip AES keys by strength and salt. Get returns cached bytes, or derives them
 * outside the lock and stores them in pages of kPerPage fixed slots. ClaimForWriting marks a
 * cached salt as used by one written entry, and one mutex guards the map, the pages and the count.
 */
#include "zip/ZipAesKeyCache.h"

#include <algorithm>
#include <cstring>

#include <openssl/crypto.h>

#include "zip/ZipAesCryptograph.h"

namespace {

// Keys a page: 64 KiB hold about a thousand entries' keys, so a job of
// many files locks few pages.
constexpr std::size_t kPageBytes = 64u << 10;
// 65536 / 66 = 992 slots a page.
constexpr std::uint32_t kPerPage = kPageBytes / CZipAesKeyCache::kMostKeyBytes;

}  // namespace

CZipAesKeyCache::CZipAesKeyCache(std::string_view password) : m_password(password) {}

bool CZipAesKeyCache::Serves(std::string_view password) const
{
    // Lengths are compared first, then the bytes in constant time; two empty passwords match
    // without a byte comparison.
    return password.size() == m_password.Size() &&
           (password.empty() || CRYPTO_memcmp(password.data(), m_password.Data(), password.size()) == 0);
}

CZipAesKeyCache::Key CZipAesKeyCache::MakeKey(int strength, const unsigned char* salt)
{
    // Zeroed first, so a shorter salt (8 bytes for AES-128) leaves the key's tail zero, and the
    // strength byte keeps the strengths apart.
    Key key{};
    key[0] = static_cast<unsigned char>(strength);
    std::memcpy(key.data() + 1, salt, CZipAesCryptograph::SaltSize(strength));
    return key;
}

unsigned char* CZipAesKeyCache::At(std::uint32_t index)
{
    // Slot 1000 lies on page 1 as that page's slot 8, at byte offset 8 * 66 = 528.
    return m_pages[index / kPerPage].Data() + (index % kPerPage) * kMostKeyBytes;
}

void CZipAesKeyCache::Get(int strength, const unsigned char* salt, unsigned char* out, std::size_t size)
{
    // Invalid strengths and sizes beyond a slot are derived directly and never cached.
    if (!CZipAesCryptograph::IsValidStrength(strength) || size > kMostKeyBytes)
        return CZipAesCryptograph::DeriveKeys(m_password.View(), strength, salt, out, size);
    const Key key = MakeKey(strength, salt);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (const auto found = m_slots.find(key); found != m_slots.end()) {
            std::memcpy(out, At(found->second.index), size);
            return;
        }
    }
    // Derived outside the lock: the other threads go on meanwhile. Always
    // the strongest size, so a later call may ask for any.
    struct Derived {
        unsigned char bytes[kMostKeyBytes];
        ~Derived() { CZipSecret::Wipe(bytes, sizeof bytes); }
    } derived;
    CZipAesCryptograph::DeriveKeys(m_password.View(), strength, salt, derived.bytes, kMostKeyBytes);
    // The caller gets its bytes even if the insert below turns out to be unneeded.
    std::memcpy(out, derived.bytes, size);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_slots.count(key))
        return;  // another thread derived the same salt's keys
    // When every page is full one more is added; slots never move, so stored indexes stay valid.
    if (m_count == m_pages.size() * kPerPage)
        m_pages.emplace_back(kPageBytes);
    std::memcpy(At(m_count), derived.bytes, kMostKeyBytes);
    m_slots.emplace(key, Slot{m_count, false});
    ++m_count;
}

bool CZipAesKeyCache::ClaimForWriting(int strength, const unsigned char* salt)
{
    if (!CZipAesCryptograph::IsValidStrength(strength))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_slots.find(MakeKey(strength, salt));
    // Salts not in the cache also fail: only keys that Get has stored can be claimed.
    if (found == m_slots.end() || found->second.written)
        return false;
    found->second.written = true;
    return true;
}
