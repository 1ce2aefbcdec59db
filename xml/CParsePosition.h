#pragma once
// Where the parser stands in its input: a byte offset (from 0), a column and
// a line (both from 1). A line feed starts a new line.
#include <cstdint>

struct CParsePosition {
    std::int32_t m_Offset = 0;
    std::int32_t m_Column = 1;
    std::int32_t m_Line = 1;

    void Reset() { *this = CParsePosition{}; }
    friend bool operator==(const CParsePosition&, const CParsePosition&) = default;
};
