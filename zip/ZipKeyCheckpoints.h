#pragma once
// The state of the traditional cipher at fixed points of entries' data, as
// the writer had it. With them a reader can start decrypting at any such
// point; every chunk must still end in the state the next one starts from,
// so the data is checked exactly as one pass from the start would check it.
#include <array>
#include <cstdint>
#include <map>
#include <vector>

using CZipKeys = std::array<std::uint32_t, 3>;

// Entry index -> the keys before byte (j + 1) * CZipReadAhead::kChunk of
// its encrypted data (counted after the 12-byte encryption header).
using CZipKeyCheckpoints = std::map<int, std::vector<CZipKeys>>;
