#pragma once
// Raw deflate, inflate and CRC-32 behind one small seam, so that the archive
// code never names a compression library. Level 1 (what a lock uses) runs on
// the fast deflate of ISA-L when it is built in; the other levels and the
// forced fallback run on zlib. Both write standard raw deflate.
//
// TERVAX_ZIP_CODEC=zlib in the environment forces zlib for everything (the
// interop tests run both ways).
#include <cstddef>
#include <cstdint>
#include <memory>

enum class ZipFlush {
    None,    // keep input back as the codec likes
    Sync,    // everything given so far comes out, ending on a byte boundary
    Finish,  // the last block of the stream
};

struct ZipCodecStep {
    std::uint32_t consumed = 0;
    std::uint32_t produced = 0;
    // Deflate: the asked flush is complete. Inflate: the stream has ended.
    bool done = false;
};

class IZipDeflater {
public:
    virtual ~IZipDeflater() = default;
    // Starts a new stream, reusing the state (no allocation). A dictionary
    // (at most 32 KiB are used) primes the window, as if it came before.
    virtual void Reset(const void* dictionary = nullptr, std::uint32_t dictionarySize = 0) = 0;
    // Call again with what was not consumed until `done` for Sync/Finish.
    virtual ZipCodecStep Deflate(const void* in, std::uint32_t inSize, void* out, std::uint32_t outSize, ZipFlush flush) = 0;
    virtual int Level() const = 0;
};

class IZipInflater {
public:
    virtual ~IZipInflater() = default;
    virtual void Reset() = 0;
    // Throws CZipException when the data is not valid deflate.
    virtual ZipCodecStep Inflate(const void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) = 0;
};

namespace ZipCodec {

// Whether the fast codec is built in and not switched off.
bool FastAvailable();
// Levels -1 and 1..9; throws CZipException when the state cannot be made.
std::unique_ptr<IZipDeflater> MakeDeflater(int level);
std::unique_ptr<IZipInflater> MakeInflater();
std::unique_ptr<IZipDeflater> MakeZlibDeflater(int level);
std::unique_ptr<IZipInflater> MakeZlibInflater();
std::unique_ptr<IZipDeflater> MakeFastDeflater();
std::unique_ptr<IZipInflater> MakeFastInflater();

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);
// The CRC of A followed by B, from the CRCs of both and the size of B.
std::uint32_t Crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t sizeB);
// The byte table of the CRC-32 polynomial (the traditional cipher uses it).
const std::uint32_t* CrcTable();
// Worst-case deflate output for `size` input bytes, with sync markers.
std::uint64_t DeflateBound(std::uint64_t size);

}  // namespace ZipCodec
