#pragma once
#include <cstddef>
#include <cstdint>

// Opens the bytes as an archive in memory, lists it and extracts every entry
// to memory (with and without a password). Returns 0; anything malformed
// must end in a CZipException or a false result.
int ZipFuzzOneInput(const std::uint8_t* data, std::size_t size);
