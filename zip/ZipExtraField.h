#pragma once
// Extra fields: a sequence of blocks, each a 2-byte tag, a 2-byte data size
// and the data. Bytes after the last whole block are kept as they are.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ZipExtraField {

// The data of the first block with `tag`; none when there is no such block.
std::optional<std::string_view> Find(std::string_view extra, std::uint16_t tag);
// The extra field without the blocks that have `tag`.
std::string Without(std::string_view extra, std::uint16_t tag);
// A whole block: tag, size and data (at most 65535 bytes of data).
std::string Block(std::uint16_t tag, std::string_view data);

}  // namespace ZipExtraField
