#pragma once
// Entry-name conversions between archive form and program form.
#include <string>

namespace ZipNameCodec {

// CP437 bytes to UTF-8.
std::string Cp437ToUtf8(const std::string& bytes);
bool IsAscii(const std::string& bytes);

}  // namespace ZipNameCodec
