#pragma once
// The extra fields that keep an entry's times exactly, which the DOS time
// of the headers (local time, two seconds) cannot: the NTFS field (tag
// 0x000A, 100 ns units since 1601) and the extended timestamp (tag 0x5455,
// seconds since 1970). Peers read both; a reader takes the NTFS field
// first.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace ZipTimeFields {

constexpr std::uint16_t kNtfsTag = 0x000A;
constexpr std::uint16_t kExtendedTag = 0x5455;

// The whole NTFS block with the modification and access times (the
// creation slot holds the modification time: Linux keeps no birth time
// that could be set back).
std::string NtfsBlock(const timespec& modified, const timespec& accessed);
// The whole extended-timestamp block with the modification time alone (the
// same bytes fit the local and the central header); empty when the time
// does not fit its 32 bits.
std::string ExtendedBlock(const timespec& modified);

// The modification time an extra field holds: the NTFS field's, else the
// extended timestamp's; none when it has neither.
std::optional<timespec> ModificationTime(std::string_view extra);

}  // namespace ZipTimeFields
