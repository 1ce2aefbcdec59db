#pragma once
// Small helpers shared by the XML tests.
#include <string>

#include "xml/Xml.h"

namespace xmltest {

inline bool Parse(CExtensibleMarkupLanguageDocument& document, const std::string& bytes) {
    CDataParser input;
    input.Initialize(bytes);
    return document.Parse(input);
}

inline std::string Written(const CExtensibleMarkupLanguageDocument& document) {
    std::string out;
    document.Write(out);
    return out;
}

// 16-bit little-endian form of 8-bit text.
inline std::string Widen16(const std::string& text, bool bigEndian = false) {
    std::string out;
    for (char c : text) {
        if (bigEndian) { out += '\0'; out += c; } else { out += c; out += '\0'; }
    }
    return out;
}

}  // namespace xmltest
