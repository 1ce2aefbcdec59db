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

// The first `target` at or after `from` that stands outside a quoted
// literal (every quote opens one); npos when there is none, and then
// `unclosed` (optional) says whether the text ends inside a literal.
inline std::size_t FindUnquoted(std::string_view text, std::size_t from, char target, bool* unclosed = nullptr) {
    char quote = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == target) {
            return i;
        }
    }
    if (unclosed != nullptr) *unclosed = quote != 0;
    return std::string_view::npos;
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
