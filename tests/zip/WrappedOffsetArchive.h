#pragma once
// A crafted archive whose second entry's offset wraps around: 101 bytes
// come before the ZIP data, and the second entry's ZIP64 offset is
// 2^64 - 101 + 64, so that offset + bytes before = 64 (mod 2^64). At 64, in
// the bytes before, waits a sound-looking local header (stored, its CRC and
// sizes those of what follows it), whose data runs exactly over the first
// entry's local header and data. A reader that lets the sum wrap extracts
// the second entry as the first one's header plus data, and each entry
// still seems to end before the next one.
//
//   0    #!/bin/sh stub, padded                          (64 bytes)
//   64   local header "<folder>/bb", data = bytes 101..  (30 + 7 bytes)
//   101  ZIP data: local header "<folder>/a.txt" + data
//        central directory: a.txt at 0, bb at 2^64 - 37 (ZIP64 field)
//        end record
// Made here, byte by byte, rather than kept as a file: each field says why.
#include <cstdint>
#include <string>

#include "zip/ZipBytes.h"
#include "zip/ZipCodec.h"

namespace ziptest {

inline constexpr std::uint64_t kWrappedBytesBefore = 101;
inline constexpr std::uint64_t kWrappedFakeHeaderAt = 64;
// 2^64 - 101 + 64: written as a wrap on purpose.
inline constexpr std::uint64_t kWrappedOffset = std::uint64_t{0} - kWrappedBytesBefore + kWrappedFakeHeaderAt;

// `folder` is the item's name: both entries lie inside it. Its name must
// be 4 bytes long ("Item"), so that the fake header with its name ends
// exactly where the ZIP data begins.
inline std::string WrappedOffsetArchive(const std::string& folder = "Item")
{
    using ZipBytes::Put16;
    using ZipBytes::Put32;
    using ZipBytes::Put64;
    const std::string firstName = folder + "/a.txt";
    const std::string secondName = folder + "/bb";
    const std::string firstData = "the first entry's data\n";
    constexpr std::uint16_t kTime = 0x6000, kDate = 0x5a21;  // some day in 2025
    const auto local = [&](const std::string& name, const std::string& data) {
        std::string out(30, '\0');
        char* p = out.data();
        Put32(p, 0x04034b50);
        Put16(p + 4, 20);
        Put16(p + 10, kTime);
        Put16(p + 12, kDate);
        Put32(p + 14, ZipCodec::Crc32(0, data.data(), data.size()));
        Put32(p + 18, static_cast<std::uint32_t>(data.size()));
        Put32(p + 22, static_cast<std::uint32_t>(data.size()));
        Put16(p + 26, static_cast<std::uint16_t>(name.size()));
        return out + name;
    };
    const auto central = [&](const std::string& name, const std::string& data, std::uint64_t offset) {
        const bool zip64 = offset >= 0xFFFFFFFFu;
        std::string extra;
        if (zip64) {
            extra.assign(12, '\0');
            Put16(extra.data(), 1);  // the ZIP64 field, holding the offset only
            Put16(extra.data() + 2, 8);
            Put64(extra.data() + 4, offset);
        }
        std::string out(46, '\0');
        char* p = out.data();
        Put32(p, 0x02014b50);
        Put16(p + 4, (3 << 8) | 45);  // Unix
        Put16(p + 6, zip64 ? 45 : 20);
        Put16(p + 12, kTime);
        Put16(p + 14, kDate);
        Put32(p + 16, ZipCodec::Crc32(0, data.data(), data.size()));
        Put32(p + 20, static_cast<std::uint32_t>(data.size()));
        Put32(p + 24, static_cast<std::uint32_t>(data.size()));
        Put16(p + 28, static_cast<std::uint16_t>(name.size()));
        Put16(p + 30, static_cast<std::uint16_t>(extra.size()));
        Put32(p + 38, 0100644u << 16);
        Put32(p + 42, zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(offset));
        return out + name + extra;
    };

    const std::string first = local(firstName, firstData) + firstData;
    // What the second entry holds when its offset wraps: the first entry.
    std::string stub = "#!/bin/sh\nexit 0\n";
    stub.resize(kWrappedFakeHeaderAt, '\n');
    const std::string prefix = stub + local(secondName, first);
    const std::string directory = central(firstName, firstData, 0) + central(secondName, first, kWrappedOffset);
    std::string end(22, '\0');
    Put32(end.data(), 0x06054b50);
    Put16(end.data() + 8, 2);
    Put16(end.data() + 10, 2);
    Put32(end.data() + 12, static_cast<std::uint32_t>(directory.size()));
    Put32(end.data() + 16, static_cast<std::uint32_t>(first.size()));  // relative to the ZIP data
    return prefix + first + directory + end;
}

}  // namespace ziptest
