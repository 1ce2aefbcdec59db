/*
 * Searches and rebuilds extra fields block by block, each block a 4-byte head of tag and size
 * followed by its data. A trailing piece that is not a whole block is never handed to a callback,
 * but Without keeps it.
 */
#include "zip/ZipExtraField.h"

#include "zip/ZipBytes.h"

namespace ZipExtraField {

namespace {

constexpr std::size_t kBlockHead = 4;

// Calls `f(tag, whole block)` for each whole block; returns where the
// whole blocks end.
template <typename F>
std::size_t ForEachBlock(std::string_view extra, F&& f)
{
    std::size_t pos = 0;
    while (extra.size() - pos >= kBlockHead) {
        const std::uint16_t tag = ZipBytes::Get16(extra.data() + pos);
        const std::size_t size = ZipBytes::Get16(extra.data() + pos + 2);
        // The loop condition keeps what is left after the head non-negative. A block claiming more
        // data than remains stops the walk: in 10 bytes whose first block has size 3, that block
        // spans bytes 0 to 6, the 3 left are too few for a head, and 7 is returned.
        if (size > extra.size() - pos - kBlockHead)
            break;
        f(tag, extra.substr(pos, kBlockHead + size));
        pos += kBlockHead + size;
    }
    return pos;
}

}  // namespace

std::optional<std::string_view> Find(std::string_view extra, std::uint16_t tag)
{
    std::optional<std::string_view> found;
    ForEachBlock(extra, [&](std::uint16_t t, std::string_view block) {
        // !found keeps the first match when a tag repeats.
        if (t == tag && !found)
            found = block.substr(kBlockHead);
    });
    return found;
}

std::string Without(std::string_view extra, std::uint16_t tag)
{
    std::string out;
    const std::size_t end = ForEachBlock(extra, [&](std::uint16_t t, std::string_view block) {
        if (t != tag)
            out.append(block);
    });
    // The unparsed tail after the last whole block is appended unchanged.
    out.append(extra.substr(end));
    return out;
}

std::string Block(std::uint16_t tag, std::string_view data)
{
    std::string out(kBlockHead, '\0');
    ZipBytes::Put16(out.data(), tag);
    ZipBytes::Put16(out.data() + 2, static_cast<std::uint16_t>(data.size()));
    out.append(data);
    return out;
}

}  // namespace ZipExtraField
