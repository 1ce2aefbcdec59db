/*
 * Checks UTF-8 one sequence at a time. Utf8SequenceLength takes the length from the lead byte,
 * checks each continuation byte and rebuilds the code point, so that overlong three- and four-byte
 * forms, surrogates and values above U+10FFFF are refused. IsValidUtf8 steps through the text by
 * those lengths and stops at the first 0.
 */
#include "platform/Utf8.h"

#include <cstdint>

namespace platform {

std::size_t Utf8SequenceLength(std::string_view text, std::size_t at)
{
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80)
        return 1;
    std::size_t len = 0;
    std::uint32_t cp = 0;
    // Leads 0xC0 and 0xC1 fall to the final else, because they could only begin overlong two-byte
    // forms; for example, E0 80 80 passes the lead check but builds 0, below 0x800.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07u;
    } else {
        return 0;
    }
    if (text.size() - at < len)
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(text[at + k]);
        if ((cc & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (cc & 0x3Fu);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

bool IsValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = Utf8SequenceLength(text, i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

}  // namespace platform
