#pragma once
// Small byte-text helpers shared by the parser's rule files and the tree.
// Internal to the library.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "xml/XmlCharacters.h"

namespace xmltext {

inline unsigned char U(char c) { return static_cast<unsigned char>(c); }

inline bool Ws(char c) { return xmlchars::IsWhiteSpace(U(c)); }

inline void SkipWhiteSpace(std::string_view text, std::size_t& i) {
    while (i < text.size() && Ws(text[i])) ++i;
}

inline std::string_view Trim(std::string_view text) {
    while (!text.empty() && Ws(text.front())) text.remove_prefix(1);
    while (!text.empty() && Ws(text.back())) text.remove_suffix(1);
    return text;
}

// ASCII letters only: the markup keywords are ASCII, and other bytes of an
// 8-bit code page must stay as they are.
inline std::string Lower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

// printf-style message text.
template <typename... Args>
std::string Format(const char* format, Args... args) {
    const int size = std::snprintf(nullptr, 0, format, args...);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

}  // namespace xmltext
