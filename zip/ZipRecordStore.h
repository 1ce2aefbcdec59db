#pragma once
// Central-directory records kept as their bytes, back to back in large
// blocks: a million entries cost their records' size and one location each,
// not a million header objects and their allocations.
#include <cstdint>
#include <memory>
#include <vector>

class CZipRecordStore {
public:
    // Where a record lies: its place in the blocks.
    using Location = std::uint64_t;

    // Copies a record in; a record never straddles two blocks.
    Location Append(const char* data, std::uint32_t size);
    const char* At(Location location) const
    {
        return m_blocks[static_cast<std::size_t>(location >> kBlockBits)].get() + (location & kBlockMask);
    }
    void Clear();

    // The size of the central record starting at `record` (fixed part,
    // name, extra field and comment).
    static std::uint32_t RecordSize(const char* record);

private:
    // Larger than the largest record (46 bytes and three 64 KiB fields).
    static constexpr unsigned kBlockBits = 20;
    static constexpr std::uint64_t kBlockSize = std::uint64_t{1} << kBlockBits;
    static constexpr std::uint64_t kBlockMask = kBlockSize - 1;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::uint64_t m_used = kBlockSize;  // bytes used in the last block
};
