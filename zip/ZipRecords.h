#pragma once
// Signatures, fixed sizes and markers of the ZIP records.
#include <cstdint>

namespace ZipRecords {

constexpr std::uint32_t kLocalSignature = 0x04034b50u;
constexpr std::uint32_t kCentralSignature = 0x02014b50u;
constexpr std::uint32_t kDescriptorSignature = 0x08074b50u;
// A spanned archive starts with the descriptor's signature.
constexpr std::uint32_t kSpanSignature = kDescriptorSignature;
constexpr std::uint32_t kEndSignature = 0x06054b50u;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50u;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50u;

constexpr std::uint32_t kLocalSize = 30;    // fixed part, before name and extra field
constexpr std::uint32_t kCentralSize = 46;  // fixed part, before name, extra field and comment
constexpr std::uint32_t kCrcSizesSize = 12;           // CRC-32, compressed and uncompressed size
constexpr std::uint32_t kDescriptorSize = 16;         // with its signature
constexpr std::uint32_t kZip64DescriptorSize = 24;    // with its signature, 8-byte sizes
constexpr std::uint32_t kEndSize = 22;                // before the comment
constexpr std::uint32_t kMaxComment = 0xFFFF;
constexpr std::uint32_t kEndSearch = kEndSize + kMaxComment;  // farthest end record from the end
constexpr std::uint32_t kZip64EndSize = 56;           // fixed part
constexpr std::uint32_t kZip64EndRestSize = kZip64EndSize - 12;  // what its size field counts
constexpr std::uint32_t kZip64LocatorSize = 20;
constexpr std::uint32_t kEncryptionHeaderSize = 12;

// Offsets inside the local header that are patched after the data.
constexpr std::uint32_t kLocalCrcOffset = 14;

// A 32-bit size or offset, or a 16-bit count or disk number, holding this
// marker has its real value in the ZIP64 records.
constexpr std::uint32_t kMarker32 = 0xFFFFFFFFu;
constexpr std::uint16_t kMarker16 = 0xFFFFu;

constexpr std::uint16_t kVersionDefault = 20;
constexpr std::uint16_t kVersionFolder = 10;
constexpr std::uint16_t kVersionZip64 = 45;

// An entry whose size is at least this when writing starts gets room for
// ZIP64 sizes in its local header: deflate may make the data slightly
// larger, and the header cannot grow once the data follows it.
constexpr std::uint64_t kZip64Threshold = kMarker32 - (kMarker32 >> 8);

}  // namespace ZipRecords
