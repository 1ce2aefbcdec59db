/*
 * Copies records into 1 MiB blocks. Each record is located by its block number, shifted above 20
 * bits, combined with its offset in that block.
 */
#include "zip/ZipRecordStore.h"

#include <cstring>

#include "zip/ZipBytes.h"
#include "zip/ZipRecords.h"

CZipRecordStore::Location CZipRecordStore::Append(const char* data, std::uint32_t size)
{
    // m_used starts at the block size, so the first Append allocates a block. With 1,048,500 bytes
    // used, a 100-byte record opens a new block at offset 0.
    if (kBlockSize - m_used < size) {
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
        m_used = 0;
    }
    const Location location = (static_cast<std::uint64_t>(m_blocks.size() - 1) << kBlockBits) | m_used;
    std::memcpy(m_blocks.back().get() + m_used, data, size);
    m_used += size;
    return location;
}

void CZipRecordStore::Clear()
{
    m_blocks.clear();
    m_used = kBlockSize;
}

std::uint32_t CZipRecordStore::RecordSize(const char* record)
{
    using ZipBytes::Get16;
    // In a central record, the file name, extra field and comment lengths lie at offsets 28, 30
    // and 32. An 8-byte name with no extra field and no comment gives 54.
    return ZipRecords::kCentralSize + Get16(record + 28) + Get16(record + 30) + Get16(record + 32);
}
