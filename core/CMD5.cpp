/*
 * Computes an MD5 digest in one pass. Run starts a fresh Context and feeds every byte through
 * Update, which gathers them into 64-byte blocks and runs Transform on each full block. Final then
 * pads the message and writes the 16-byte digest, each state word in little-endian order. CMD5
 * keeps the last digest and its hex form, and HexDigest and Digest return null until a Compute has
 * run. Buffers that held input are wiped with explicit_bzero after use.
 */
#include "core/CMD5.h"

#include <cstring>
#include <algorithm>
#include <string.h>  // explicit_bzero

namespace {

// floor(|sin(i + 1)| * 2^32), i = 0..63.
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee,
    0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
    0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa,
    0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
    0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05,
    0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039,
    0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
    0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// The rotate amounts for each step: step i uses row i / 16 and column i % 4.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n comes only from kShift, where every value lies between 4 and 23, so neither shift reaches 32.
constexpr std::uint32_t RotateLeft(std::uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// The RFC 1321 context: chaining words, bit count, pending block.
struct Context {
    std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::uint64_t bitCount = 0;
    unsigned char buffer[64] = {};
    std::size_t buffered = 0;
};

// Reads the block as sixteen little-endian words. Each of the 64 steps uses its round's function
// and word order k, and the four results are added back into the state.
void Transform(std::uint32_t state[4], const unsigned char block[64])
{
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = static_cast<std::uint32_t>(block[i * 4]) | static_cast<std::uint32_t>(block[i * 4 + 1]) << 8 |
               static_cast<std::uint32_t>(block[i * 4 + 2]) << 16 | static_cast<std::uint32_t>(block[i * 4 + 3]) << 24;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        std::uint32_t f;
        int k;
        switch (round) {
        case 0: f = (b & c) | (~b & d); k = i; break;
        // For example, i = 17 gives k = (5*17 + 1) % 16 = 6.
        case 1: f = (b & d) | (c & ~d); k = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; k = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); k = (7 * i) % 16; break;
        }
        // Each step shifts the working words along: a, d and c take the old d, c and b, and b
        // takes the new value.
        const std::uint32_t next = b + RotateLeft(a + f + kSine[i] + x[k], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    explicit_bzero(x, sizeof x);
}

void Update(Context& ctx, const unsigned char* data, std::size_t size)
{
    // The count grows with every call, including the padding that Final feeds in, so Final saves
    // it in `bits` before padding.
    ctx.bitCount += static_cast<std::uint64_t>(size) * 8;
    while (size > 0) {
        // take is at most the space left in the buffer. With nothing buffered, 100 bytes copy 64,
        // run Transform, then buffer the remaining 36.
        const std::size_t take = std::min(size, sizeof ctx.buffer - ctx.buffered);
        std::memcpy(ctx.buffer + ctx.buffered, data, take);
        ctx.buffered += take;
        data += take;
        size -= take;
        if (ctx.buffered == sizeof ctx.buffer) {
            Transform(ctx.state, ctx.buffer);
            ctx.buffered = 0;
        }
    }
}

void Final(Context& ctx, unsigned char digest[16])
{
    // Padding: 0x80, zeros up to 56 bytes mod 64, then the bit count (LE).
    const std::uint64_t bits = ctx.bitCount;
    static const unsigned char kPad[64] = {0x80};
    // Brings the buffered count to 56 mod 64 so the 8-byte length completes a block. With 10
    // buffered, padLen is 46. With 60 buffered, it is 60, and the message runs into one more
    // block.
    const std::size_t padLen = ctx.buffered < 56 ? 56 - ctx.buffered : 120 - ctx.buffered;
    Update(ctx, kPad, padLen);
    unsigned char length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<unsigned char>(bits >> (8 * i));
    Update(ctx, length, sizeof length);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            digest[i * 4 + j] = static_cast<unsigned char>(ctx.state[i] >> (8 * j));
    }
}

}  // namespace

CMD5::CMD5() = default;

CMD5::~CMD5()
{
    explicit_bzero(m_digest, sizeof m_digest);
    explicit_bzero(m_hex, sizeof m_hex);
}

bool CMD5::Compute(const char* text)
{
    m_text = text;
    // A null pointer is digested as empty text.
    Run(reinterpret_cast<const unsigned char*>(text), text ? std::strlen(text) : 0);
    return true;
}

bool CMD5::Compute(const std::string& bytes)
{
    m_text = bytes.c_str();
    Run(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return true;
}

void CMD5::Run(const unsigned char* data, std::size_t size)
{
    Context ctx;
    Update(ctx, data, size);
    Final(ctx, m_digest);
    // The context held the password's bytes: leave nothing of it behind.
    explicit_bzero(&ctx, sizeof ctx);
    // Each byte becomes two lower-case digits, high nibble first, so 0xd4 gives "d4".
    static const char kHexDigits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        m_hex[i * 2] = kHexDigits[m_digest[i] >> 4];
        m_hex[i * 2 + 1] = kHexDigits[m_digest[i] & 0x0f];
    }
    m_hex[32] = '\0';
    m_valid = true;
}

const char* CMD5::HexDigest() const
{
    return m_valid ? m_hex : nullptr;
}
