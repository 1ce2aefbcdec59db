/*
 * Holds the parser's input bytes and reads them as characters at positions. The bytes are either
 * an owned copy or a caller's array. m_Data and m_Size point at whichever is current, so every
 * reader works the same on both. PeekCharacter decodes one character in the chosen form, and
 * Advance moves a position while tracking line and column. Find and ReadUntil are built on those
 * two. Data must be attached before any read; until then the size is 0 and every position is at
 * the end.
 */
#include "xml/CDataParser.h"

#include <cstring>
#include <limits>

namespace {

// Positions count bytes in 32-bit signed integers.
constexpr std::size_t kMaxInput = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

}  // namespace

bool CDataParser::Initialize(const void* bytes, std::size_t length) {
    // Refusal happens before any copy, so the current data stays in place.
    if (bytes == nullptr || length == 0 || length > kMaxInput) return false;
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    std::vector<std::uint8_t> copy(first, first + length);
    return Attach(std::move(copy));
}

bool CDataParser::Attach(std::vector<std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > kMaxInput) return false;
    m_Owned = std::move(bytes);
    m_Borrowed = nullptr;
    // Pointers are taken after the move so they address the owned array; clearing m_Borrowed makes
    // OwnsData report true.
    m_Data = m_Owned.data();
    m_Size = m_Owned.size();
    return true;
}

bool CDataParser::AttachBorrowed(const void* bytes, std::size_t length) {
    if (bytes == nullptr || length == 0 || length > kMaxInput) return false;
    // Releases any previously owned array; the borrowed bytes are read in place.
    m_Owned.clear();
    m_Owned.shrink_to_fit();
    m_Borrowed = static_cast<const std::uint8_t*>(bytes);
    m_Data = m_Borrowed;
    m_Size = length;
    return true;
}

int CDataParser::GetCharacterSize() const {
    switch (m_Form) {
    case CharacterForm::Bit8: return 1;
    case CharacterForm::Bit16LittleEndian:
    case CharacterForm::Bit16BigEndian: return 2;
    default: return 4;
    }
}

std::uint8_t CDataParser::GetRawByte(std::size_t offset) const {
    return offset < m_Size ? m_Data[offset] : 0;
}

std::uint32_t CDataParser::PeekCharacter(const CParsePosition& position, int k) const {
    if (position.m_Offset < 0 || k < 0) return 0;
    const std::size_t size = static_cast<std::size_t>(GetCharacterSize());
    const std::size_t offset = static_cast<std::size_t>(position.m_Offset) + static_cast<std::size_t>(k) * size;
    // A character that would run past the end reads as 0, e.g. 5 bytes in a 16-bit form at offset
    // 4 leave 1 byte for a 2-byte character.
    if (offset >= m_Size || m_Size - offset < size) return 0;
    const std::uint8_t* p = m_Data + offset;
    auto b = [p](int i) { return static_cast<std::uint32_t>(p[i]); };
    switch (m_Form) {
    case CharacterForm::Bit8: return b(0);
    case CharacterForm::Bit16LittleEndian: return b(0) | (b(1) << 8);
    case CharacterForm::Bit16BigEndian: return (b(0) << 8) | b(1);
    case CharacterForm::Bit32Order1234: return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
    // Example for this form: the bytes 00 00 3C 00 give 0x3C.
    case CharacterForm::Bit32Order2143: return (b(0) << 16) | (b(1) << 24) | b(2) | (b(3) << 8);
    case CharacterForm::Bit32Order3412: return (b(0) << 8) | b(1) | (b(2) << 24) | (b(3) << 16);
    case CharacterForm::Bit32Order4321: return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
    }
    return 0;
}

bool CDataParser::IsAtEnd(const CParsePosition& position) const {
    if (position.m_Offset < 0) return true;
    const std::size_t offset = static_cast<std::size_t>(position.m_Offset);
    // A trailing partial character counts as the end, in step with PeekCharacter.
    return offset >= m_Size || m_Size - offset < static_cast<std::size_t>(GetCharacterSize());
}

bool CDataParser::Advance(CParsePosition& position) const {
    if (IsAtEnd(position)) return false;
    const std::uint32_t c = PeekCharacter(position);
    // Column counts characters, not bytes; only '\n' starts a new line.
    position.m_Offset += GetCharacterSize();
    if (c == '\n') {
        ++position.m_Line;
        position.m_Column = 1;
    } else {
        ++position.m_Column;
    }
    return true;
}

bool CDataParser::Find(const CParsePosition& from, std::string_view text, CParsePosition& found) const {
    if (text.empty()) return false;
    CParsePosition at = from;
    while (!IsAtEnd(at)) {
        if (GetCharacterForm() == CharacterForm::Bit8) {
            // Jump straight to the next candidate; the line count follows.
            const std::size_t offset = static_cast<std::size_t>(at.m_Offset);
            // memchr finds the first character's byte quickly; Advance then walks to it step by
            // step so line and column stay correct.
            const void* hit = std::memchr(m_Data + offset, static_cast<unsigned char>(text[0]), m_Size - offset);
            if (hit == nullptr) return false;
            const std::size_t target = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - m_Data);
            while (static_cast<std::size_t>(at.m_Offset) < target) Advance(at);
        }
        bool match = true;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Each byte of text is compared as an unsigned value with one whole character, so wide
            // forms match only codes below 256.
            if (PeekCharacter(at, static_cast<int>(i)) != static_cast<unsigned char>(text[i])) {
                match = false;
                break;
            }
        }
        if (match) {
            found = at;
            return true;
        }
        Advance(at);
    }
    return false;
}

bool CDataParser::ReadUntil(CParsePosition& position, std::string_view terminator, std::string& result) const {
    CParsePosition found;
    if (!Find(position, terminator, found)) return false;
    std::string text;
    CParsePosition at = position;
    CParsePosition end = found;
    // end is moved past the terminator so it is copied too, e.g. "abc?>d" with "?>" reads "abc?>"
    // and leaves the position at d.
    for (std::size_t i = 0; i < terminator.size(); ++i) Advance(end);
    while (at.m_Offset < end.m_Offset) {
        // Only the low 8 bits of each character are kept.
        text.push_back(static_cast<char>(PeekCharacter(at) & 0xFF));
        Advance(at);
    }
    // result and position change only after the terminator is found, so a failure leaves both as
    // they were.
    result = std::move(text);
    position = end;
    return true;
}
