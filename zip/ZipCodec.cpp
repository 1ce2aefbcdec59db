// Picks the codec per level and holds the CRC-32 helpers.
#include "zip/ZipCodec.h"

#include <cstdlib>
#include <cstring>

namespace ZipCodec {

// Defined elsewhere and called only when FastAvailable() is true.
std::uint32_t FastCrc32(std::uint32_t crc, const void* data, std::size_t size);

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

// bytes[0][n] is the usual byte-at-a-time table for the reflected polynomial. bytes[t][n] carries
// that value through t more zero bytes, so PlainCrc32 can fold eight input bytes with one lookup
// each.
struct Table {
    std::uint32_t bytes[8][256];
    Table()
    {
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? kPolynomial ^ (c >> 1) : c >> 1;
            bytes[0][n] = c;
        }
        for (std::uint32_t n = 0; n < 256; ++n)
            for (int t = 1; t < 8; ++t)
                bytes[t][n] = bytes[0][bytes[t - 1][n] & 0xFF] ^ (bytes[t - 1][n] >> 8);
    }
};

const Table& Tables()
{
    // Built once, on first use; C++ makes the initialisation of this function-local static
    // thread-safe.
    static const Table table;
    return table;
}

// Slicing by eight: the fallback when the fast codec is off.
std::uint32_t PlainCrc32(std::uint32_t crc, const unsigned char* p, std::size_t n)
{
    const auto& t = Tables().bytes;
    // The register is inverted on entry and on return, so callers start from 0 and can pass one
    // call's result into the next.
    crc = ~crc;
    while (n >= 8) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= crc;
        // Each of the eight bytes is looked up in the table for its distance from the end of the
        // group: the first byte goes through t[7] and the last through t[0].
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n--)
        crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

bool ZlibForced()
{
    // The environment is read once, so changing it later has no effect.
    static const bool forced = [] {
        const char* v = std::getenv("TERVAX_ZIP_CODEC");
        return v && std::strcmp(v, "zlib") == 0;
    }();
    return forced;
}

}  // namespace

bool FastAvailable()
{
#ifdef TERVAX_WITH_ISAL
    return !ZlibForced();
#else
    return false;
#endif
}

std::unique_ptr<IZipDeflater> MakeDeflater(int level)
{
    // Only level 1 takes the fast deflater; every other level stays on zlib even when ISA-L is
    // built in.
    if (level == 1 && FastAvailable())
        return MakeFastDeflater();
    return MakeZlibDeflater(level);
}

std::unique_ptr<IZipInflater> MakeInflater()
{
    if (FastAvailable())
        return MakeFastInflater();
    return MakeZlibInflater();
}

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size)
{
    // Empty input returns the CRC unchanged, without calling either implementation.
    if (size == 0)
        return crc;
    if (FastAvailable())
        return FastCrc32(crc, data, size);
    return PlainCrc32(crc, static_cast<const unsigned char*>(data), size);
}

const std::uint32_t* CrcTable()
{
    return Tables().bytes[0];
}

// For example, 65536 input bytes give 65536 + 16 + 4 + 0 + 64 = 65620.
std::uint64_t DeflateBound(std::uint64_t size)
{
    // Stored blocks at worst (5 bytes per 16 KiB in either codec's own
    // choice), a sync marker and headers on top.
    return size + (size >> 12) + (size >> 14) + (size >> 25) + 64;
}

}  // namespace ZipCodec
