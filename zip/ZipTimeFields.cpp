/*
 * Converts between timespec values and FILETIME ticks and builds and parses the NTFS and
 * extended-timestamp extra blocks. Both blocks are wrapped by ZipExtraField::Block, and on reading
 * ModificationTime tries NTFS first.
 */
#include "zip/ZipTimeFields.h"

#include <limits>

#include "zip/ZipBytes.h"
#include "zip/ZipExtraField.h"

namespace ZipTimeFields {

namespace {

constexpr std::int64_t kEpochDifference = 11644473600;  // 1601-01-01 to 1970-01-01, in seconds
constexpr std::int64_t kTicksPerSecond = 10000000;      // 100 ns units
constexpr std::uint16_t kNtfsTimesTag = 0x0001;
constexpr std::uint16_t kNtfsTimesSize = 24;
constexpr std::size_t kNtfsReserved = 4;
constexpr unsigned char kModifiedFlag = 0x01;

std::uint64_t FileTime(const timespec& t)
{
    // For tv_sec 0, the result is 11644473600 seconds times 10^7 ticks; times before 1601 are
    // clamped to 0.
    const std::int64_t seconds = static_cast<std::int64_t>(t.tv_sec) + kEpochDifference;
    if (seconds < 0)
        return 0;
    // Nanoseconds are truncated to 100 ns ticks, so 150 ns becomes 1 tick.
    return static_cast<std::uint64_t>(seconds) * kTicksPerSecond + static_cast<std::uint64_t>(t.tv_nsec / 100);
}

timespec FromFileTime(std::uint64_t ticks)
{
    timespec t{};
    // This is the inverse of FileTime; sub-tick precision lost there does not come back.
    t.tv_sec = static_cast<std::time_t>(static_cast<std::int64_t>(ticks / kTicksPerSecond) - kEpochDifference);
    t.tv_nsec = static_cast<long>(ticks % kTicksPerSecond) * 100;
    return t;
}

// After 4 reserved bytes come tag/size attributes; the first tag-1 attribute of at least 24 bytes
// gives the modification time from its first 8 bytes.
std::optional<timespec> NtfsModified(std::string_view data)
{
    std::size_t pos = kNtfsReserved;
    while (data.size() >= pos + 4) {
        const std::uint16_t tag = ZipBytes::Get16(data.data() + pos);
        const std::uint16_t size = ZipBytes::Get16(data.data() + pos + 2);
        pos += 4;
        // The subtraction cannot wrap because the loop condition keeps pos at or below
        // data.size().
        if (size > data.size() - pos)
            return std::nullopt;
        if (tag == kNtfsTimesTag && size >= kNtfsTimesSize)
            return FromFileTime(ZipBytes::Get64(data.data() + pos));
        pos += size;
    }
    return std::nullopt;
}

}  // namespace

std::string NtfsBlock(const timespec& modified, const timespec& accessed)
{
    // The layout is 4 zero reserved bytes, the tag, the size, then three 8-byte times:
    // modification, access, creation.
    char data[kNtfsReserved + 4 + kNtfsTimesSize] = {};
    ZipBytes::Put16(data + kNtfsReserved, kNtfsTimesTag);
    ZipBytes::Put16(data + kNtfsReserved + 2, kNtfsTimesSize);
    char* times = data + kNtfsReserved + 4;
    ZipBytes::Put64(times, FileTime(modified));
    ZipBytes::Put64(times + 8, FileTime(accessed));
    ZipBytes::Put64(times + 16, FileTime(modified));
    return ZipExtraField::Block(kNtfsTag, std::string_view(data, sizeof data));
}

std::string ExtendedBlock(const timespec& modified)
{
    if (modified.tv_sec < std::numeric_limits<std::int32_t>::min() ||
        modified.tv_sec > std::numeric_limits<std::int32_t>::max())
        return {};
    char data[5];
    data[0] = static_cast<char>(kModifiedFlag);
    ZipBytes::Put32(data + 1, static_cast<std::uint32_t>(static_cast<std::int32_t>(modified.tv_sec)));
    return ZipExtraField::Block(kExtendedTag, std::string_view(data, sizeof data));
}

std::optional<timespec> ModificationTime(std::string_view extra)
{
    // A malformed NTFS field falls through to the extended timestamp.
    if (const auto ntfs = ZipExtraField::Find(extra, kNtfsTag))
        if (const auto t = NtfsModified(*ntfs))
            return t;
    if (const auto ext = ZipExtraField::Find(extra, kExtendedTag);
        ext && ext->size() >= 5 && (static_cast<unsigned char>((*ext)[0]) & kModifiedFlag)) {
        timespec t{};
        t.tv_sec = static_cast<std::int32_t>(ZipBytes::Get32(ext->data() + 1));
        return t;
    }
    return std::nullopt;
}

}  // namespace ZipTimeFields
