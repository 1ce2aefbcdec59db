#pragma once
// The inner loops of the traditional PKWARE cipher, shared by its
// cryptograph (zip/ZipTraditionalCryptograph.h), the workers that encrypt
// small files ahead and the checks that decrypt pieces side by side.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "zip/ZipKeyCheckpoints.h"

namespace ZipTraditionalCipher {

constexpr unsigned kMaxStreams = 4;
constexpr std::uint32_t kHeaderSize = 12;

// Bytes from the system's random source (throws CZipFileException).
void FillRandom(unsigned char* out, std::size_t size);

// The cipher's one rule: the keys after each plain byte. Kept inline so
// that the loops below hold the keys in registers.
inline void UpdateKeys(std::uint32_t& k0, std::uint32_t& k1, std::uint32_t& k2, const std::uint32_t* table,
                       unsigned char plain)
{
    k0 = table[(k0 ^ plain) & 0xFF] ^ (k0 >> 8);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = table[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
}

// The byte the keys mask the next byte with.
inline unsigned char Mask(std::uint32_t k2)
{
    const unsigned t = (k2 & 0xFFFF) | 2;
    return static_cast<unsigned char>((t * (t ^ 1)) >> 8);
}

// The state after the password: where every entry's keys start.
inline CZipKeys PasswordKeys(const std::uint32_t* table, std::string_view password)
{
    std::uint32_t k0 = 0x12345678u, k1 = 0x23456789u, k2 = 0x34567890u;
    for (const char c : password)
        UpdateKeys(k0, k1, k2, table, static_cast<unsigned char>(c));
    return {k0, k1, k2};
}

// The keys stay in registers: this is the hot path of an encrypted archive.
// Each byte's key update needs the plain byte, so the loop is serial.
template <bool kDecrypt>
void Crypt(std::uint32_t* keys, const std::uint32_t* table, unsigned char* p, std::uint64_t n)
{
    std::uint32_t k0 = keys[0], k1 = keys[1], k2 = keys[2];
    for (std::uint64_t i = 0; i < n; ++i) {
        const unsigned char mask = Mask(k2);
        unsigned char plain;
        if constexpr (kDecrypt) {
            plain = static_cast<unsigned char>(p[i] ^ mask);
            p[i] = plain;
        } else {
            plain = p[i];
            p[i] = static_cast<unsigned char>(plain ^ mask);
        }
        UpdateKeys(k0, k1, k2, table, plain);
    }
    keys[0] = k0;
    keys[1] = k1;
    keys[2] = k2;
}

// Several independent streams decrypted in one loop: each stream's bytes
// wait on its own previous byte, so while one waits the others go on. Four
// side by side are nearly four times as fast on one core as one, as long
// as the streams' bytes are loaded before any is stored: a byte stored
// could be the next stream's byte or the table for all the compiler knows,
// which would keep the streams from overlapping. So eight bytes of every
// stream are loaded at once, decrypted, and stored at once.
template <unsigned kStreams>
void DecryptSideBySide(CZipKeys* keys, const std::uint32_t* table, unsigned char* const* p, std::uint64_t n)
{
    std::uint32_t k0[kStreams], k1[kStreams], k2[kStreams];
    for (unsigned s = 0; s < kStreams; ++s) {
        k0[s] = keys[s][0];
        k1[s] = keys[s][1];
        k2[s] = keys[s][2];
    }
    // One byte of stream s: its plain byte, the stream's keys moved on.
    const auto step = [&](unsigned s, std::uint32_t cipher) {
        const auto plain = static_cast<unsigned char>(cipher ^ Mask(k2[s]));
        UpdateKeys(k0[s], k1[s], k2[s], table, plain);
        return plain;
    };
    constexpr bool kLittle = std::endian::native == std::endian::little;
    std::uint64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t in[kStreams], out[kStreams];
        for (unsigned s = 0; s < kStreams; ++s) {
            std::memcpy(&in[s], p[s] + i, 8);
            out[s] = 0;
        }
        for (unsigned b = 0; b < 8; ++b) {
            const unsigned shift = kLittle ? 8 * b : 56 - 8 * b;
            for (unsigned s = 0; s < kStreams; ++s)
                out[s] |= std::uint64_t{step(s, static_cast<std::uint32_t>(in[s] >> shift))} << shift;
        }
        for (unsigned s = 0; s < kStreams; ++s)
            std::memcpy(p[s] + i, &out[s], 8);
    }
    for (; i < n; ++i)
        for (unsigned s = 0; s < kStreams; ++s)
            p[s][i] = static_cast<unsigned char>(step(s, p[s][i]));
    for (unsigned s = 0; s < kStreams; ++s)
        keys[s] = {k0[s], k1[s], k2[s]};
}

// Up to kMaxStreams streams of any lengths: all of them side by side up
// to the shortest one's end, then those left, side by side again, until
// the longest is done.
inline void DecryptStreams(CZipKeys* keys, const std::uint32_t* table, unsigned char* const* p, const std::uint32_t* sizes,
                    unsigned count)
{
    CZipKeys k[kMaxStreams];
    unsigned char* at[kMaxStreams];
    std::uint32_t left[kMaxStreams];
    unsigned from[kMaxStreams];
    unsigned n = 0;
    for (unsigned s = 0; s < count && s < kMaxStreams; ++s) {
        if (sizes[s] == 0)
            continue;
        k[n] = keys[s];
        at[n] = p[s];
        left[n] = sizes[s];
        from[n] = s;
        ++n;
    }
    while (n > 0) {
        const std::uint32_t common = *std::min_element(left, left + n);
        switch (n) {
        case 4:
            DecryptSideBySide<4>(k, table, at, common);
            break;
        case 3:
            DecryptSideBySide<3>(k, table, at, common);
            break;
        case 2:
            DecryptSideBySide<2>(k, table, at, common);
            break;
        default:
            Crypt<true>(k[0].data(), table, at[0], common);
            break;
        }
        // The streams that ended give their state back; the rest move up.
        unsigned still = 0;
        for (unsigned s = 0; s < n; ++s) {
            if (left[s] == common) {
                keys[from[s]] = k[s];
                continue;
            }
            k[still] = k[s];
            at[still] = at[s] + common;
            left[still] = left[s] - common;
            from[still] = from[s];
            ++still;
        }
        n = still;
    }
}

}  // namespace ZipTraditionalCipher
