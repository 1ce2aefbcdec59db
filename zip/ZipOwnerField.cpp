/*
 * Builds and parses the Unix owner extra block, whose data is a version byte followed by uid and
 * then gid, each written as a length byte and that many little-endian bytes. Block always writes
 * 4-byte ids. Read accepts ids of any length from 1 to 8 bytes as long as their value fits in 32
 * bits.
 */
#include "zip/ZipOwnerField.h"

#include "zip/ZipBytes.h"
#include "zip/ZipExtraField.h"

namespace ZipOwnerField {

namespace {

constexpr unsigned char kVersion = 1;

// A little-endian id of `size` bytes at `pos`; none when it does not fit.
std::optional<std::uint32_t> Id(std::string_view data, std::size_t& pos)
{
    if (pos >= data.size())
        return std::nullopt;
    const std::size_t size = static_cast<unsigned char>(data[pos++]);
    // A length of 0, of more than 8, or one that runs past the data is refused; for example,
    // length 2 with bytes 0xE8 0x03 gives 1000.
    if (size == 0 || size > 8 || data.size() - pos < size)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[pos + i])) << (8 * i);
    pos += size;
    if (value > 0xFFFFFFFFu)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::string Block(const Owner& owner)
{
    // The 11 bytes are the version, length 4, uid, length 4, gid.
    char data[11];
    data[0] = static_cast<char>(kVersion);
    data[1] = 4;
    ZipBytes::Put32(data + 2, owner.uid);
    data[6] = 4;
    ZipBytes::Put32(data + 7, owner.gid);
    return ZipExtraField::Block(kTag, std::string_view(data, sizeof data));
}

std::optional<Owner> Read(std::string_view extra)
{
    const auto data = ZipExtraField::Find(extra, kTag);
    if (!data || data->empty() || static_cast<unsigned char>((*data)[0]) != kVersion)
        return std::nullopt;
    std::size_t pos = 1;
    const auto uid = Id(*data, pos);
    // gid is read from where uid ended, and only when uid was read.
    const auto gid = uid ? Id(*data, pos) : std::nullopt;
    if (!gid)
        return std::nullopt;
    return Owner{*uid, *gid};
}

}  // namespace ZipOwnerField
