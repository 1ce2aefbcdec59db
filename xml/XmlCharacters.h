#pragma once
// Character classes of XML 1.0 for the codes a byte can hold (each byte of a
// name counts as the character with that code).
#include <cstdint>

namespace xmlchars {

constexpr bool IsWhiteSpace(std::uint32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr bool IsAsciiLetter(std::uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr bool IsDigit(std::uint32_t c) { return c >= '0' && c <= '9'; }

// BaseChar of Appendix B below 0x100 (there are no ideographs there).
constexpr bool IsLetter(std::uint32_t c) {
    return IsAsciiLetter(c) || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFF);
}

// Extender of Appendix B below 0x100; there are no combining characters there.
constexpr bool IsExtender(std::uint32_t c) { return c == 0xB7; }

constexpr bool IsNameStart(std::uint32_t c) { return IsLetter(c) || c == '_' || c == ':'; }

constexpr bool IsNameCharacter(std::uint32_t c) {
    return IsLetter(c) || IsDigit(c) || c == '.' || c == '-' || c == '_' || c == ':' || IsExtender(c);
}

// Char of XML 1.0.
constexpr bool IsLegalCharacter(std::uint64_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// PubidChar of XML 1.0.
constexpr bool IsPubidCharacter(std::uint32_t c) {
    if (IsAsciiLetter(c) || IsDigit(c)) return true;
    switch (c) {
    case ' ': case '\r': case '\n': case '-': case '\'': case '(': case ')': case '+': case ',': case '.':
    case '/': case ':': case '=': case '?': case ';': case '!': case '*': case '#': case '@': case '$':
    case '_': case '%':
        return true;
    default:
        return false;
    }
}

}  // namespace xmlchars
