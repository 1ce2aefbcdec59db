#pragma once
// The data of a few small entries of the traditional cipher, read and
// decrypted side by side before they are opened one by one (each entry's
// stream waits on its own previous byte, so several in one loop keep the
// core busy). An entry takes its bytes from here only when it opens at the
// very place and in the very cipher state they were decrypted from; every
// other entry reads the file as usual. The buffers are kept for the next
// batch: no allocation per entry once they have grown.
#include <cstdint>
#include <vector>

#include "zip/ZipKeyCheckpoints.h"
#include "zip/ZipTraditionalCipher.h"

class CZipDecryptedBatch {
public:
    // Entries larger than this are read as they are opened.
    static constexpr std::uint64_t kMostSize = 1u << 20;
    static constexpr unsigned kMostEntries = ZipTraditionalCipher::kMaxStreams;

    struct Slot {
        int index = -1;
        std::uint64_t start = 0;  // where the data begins in the file
        CZipKeys keys{};          // the cipher's state there
        std::uint32_t size = 0;
        std::vector<unsigned char> data;
    };

    void Clear() { m_count = 0; }
    // The next slot, its buffer `size` bytes long.
    Slot& Add(int index, std::uint64_t start, const CZipKeys& keys, std::uint32_t size);
    // The last slot added was not filled.
    void DropLast() { --m_count; }
    unsigned Count() const { return m_count; }
    Slot& operator[](unsigned i) { return m_slots[i]; }
    // Decrypts every slot's data, side by side.
    void Decrypt(const std::uint32_t* table);
    // The slot of `index` when it starts at `start` in state `keys` with
    // `size` bytes; it is handed out once.
    const Slot* Take(int index, std::uint64_t start, const CZipKeys& keys, std::uint64_t size);

private:
    Slot m_slots[kMostEntries];
    unsigned m_count = 0;
};
