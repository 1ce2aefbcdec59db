/*
 * Up to kMostEntries entries' data is gathered into reused slots and decrypted together. Each slot
 * is then handed once to the entry whose index, start, start state and size match.
 */
#include "zip/ZipDecryptedBatch.h"

CZipDecryptedBatch::Slot& CZipDecryptedBatch::Add(int index, std::uint64_t start, const CZipKeys& keys, std::uint32_t size)
{
    // m_count is not checked here; the caller adds at most kMostEntries slots between Clear calls.
    Slot& slot = m_slots[m_count++];
    slot.index = index;
    slot.start = start;
    slot.keys = keys;
    slot.size = size;
    // Buffers only grow, so a smaller entry reuses the larger buffer.
    if (slot.data.size() < size)
        slot.data.resize(size);
    return slot;
}

void CZipDecryptedBatch::Decrypt(const std::uint32_t* table)
{
    CZipKeys keys[kMostEntries];
    unsigned char* data[kMostEntries];
    std::uint32_t sizes[kMostEntries];
    for (unsigned i = 0; i < m_count; ++i) {
        keys[i] = m_slots[i].keys;
        data[i] = m_slots[i].data.data();
        sizes[i] = m_slots[i].size;
    }
    // The states the data ends in are of no use: the start states stay,
    // for Take to compare.
    ZipTraditionalCipher::DecryptStreams(keys, table, data, sizes, m_count);
}

const CZipDecryptedBatch::Slot* CZipDecryptedBatch::Take(int index, std::uint64_t start, const CZipKeys& keys,
                                                         std::uint64_t size)
{
    for (unsigned i = 0; i < m_count; ++i) {
        Slot& slot = m_slots[i];
        if (slot.index != index)
            continue;
        const bool same = slot.start == start && slot.keys == keys && slot.size == size;
        // The slot is retired even on a mismatch, so the entry falls back to reading the file and
        // the stale bytes are never offered again.
        slot.index = -1;
        return same ? &slot : nullptr;
    }
    return nullptr;
}
