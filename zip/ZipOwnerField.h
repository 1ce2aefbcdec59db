#pragma once
// The Unix owner field (tag 0x7875, version 1): the numeric owner and
// group of an entry, so that a lock run by root on another user's files
// gives them back to that user.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ZipOwnerField {

constexpr std::uint16_t kTag = 0x7875;

struct Owner {
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
};

// The whole block, with 4-byte ids.
std::string Block(const Owner& owner);
// The owner an extra field holds; none without a readable block (ids of
// 1 to 4 bytes are read; larger ones must fit 32 bits).
std::optional<Owner> Read(std::string_view extra);

}  // namespace ZipOwnerField
