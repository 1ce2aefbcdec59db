#pragma once
#include <cstddef>
#include <cstdint>

// Reads the bytes as a plan of entries (names, contents, level, smart flags,
// password, replacements, write chunk sizes, forced ZIP64 forms), writes them
// to an archive in memory and reads it back. Any difference in names, sizes
// or contents aborts. Returns 0.
int ZipRoundTripOneInput(const std::uint8_t* data, std::size_t size);
