#pragma once
// Well-formed UTF-8 as the archive's name flag and the JSON output of
// tervax-cli need it: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
#include <cstddef>
#include <string_view>

namespace platform {

// The length of the well-formed UTF-8 sequence at `at` (1 for ASCII), or 0
// when the bytes there are not one.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);
bool IsValidUtf8(std::string_view text);

}  // namespace platform
