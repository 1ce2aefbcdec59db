#pragma once
// The parser's input: a byte array and the character form in which the bytes
// are read. In the 8-bit form every byte is one character; the wider forms
// combine 2 or 4 bytes into one character code.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xml/CParsePosition.h"

class CDataParser {
public:
    enum class CharacterForm {
        Bit8,
        Bit16LittleEndian,
        Bit16BigEndian,
        Bit32Order1234,  // bytes 3,2,1,0 of the code (big-endian)
        Bit32Order2143,  // bytes 2,3,0,1
        Bit32Order3412,  // bytes 1,0,3,2
        Bit32Order4321,  // bytes 0,1,2,3 (little-endian)
    };

    CDataParser() = default;
    virtual ~CDataParser() = default;
    CDataParser(const CDataParser&) = delete;
    CDataParser& operator=(const CDataParser&) = delete;

    // Copies the bytes into an array of its own. A null pointer, a length of
    // 0 or a length beyond what a position can address is refused (false)
    // and changes nothing.
    bool Initialize(const void* bytes, std::size_t length);
    bool Initialize(std::string_view bytes) { return Initialize(bytes.data(), bytes.size()); }
    // Takes over a byte array.
    bool Attach(std::vector<std::uint8_t> bytes);
    // Reads bytes that stay owned by the caller; they must outlive every use
    // of this reader.
    bool AttachBorrowed(const void* bytes, std::size_t length);
    bool OwnsData() const { return m_Borrowed == nullptr; }

    void SetCharacterForm(CharacterForm form) { m_Form = form; }
    CharacterForm GetCharacterForm() const { return m_Form; }
    // 1, 2 or 4.
    int GetCharacterSize() const;

    std::size_t GetSize() const { return m_Size; }
    const std::uint8_t* GetData() const { return m_Data; }

    // The byte at an offset; 0 past the end.
    std::uint8_t GetRawByte(std::size_t offset) const;
    // The character `k` characters after `position`; 0 past the end.
    std::uint32_t PeekCharacter(const CParsePosition& position, int k = 0) const;
    bool IsAtEnd(const CParsePosition& position) const;
    // Moves one character on (offset, column, line); false at the end.
    bool Advance(CParsePosition& position) const;
    // Finds `text` (one character per byte of `text`) at or after `from`;
    // `found` is where it starts.
    bool Find(const CParsePosition& from, std::string_view text, CParsePosition& found) const;
    // Reads from `position` up to and including `terminator` into `result`
    // (one byte per character) and moves `position` past it; false, with
    // nothing changed, when the terminator is not found.
    bool ReadUntil(CParsePosition& position, std::string_view terminator, std::string& result) const;

private:
    std::vector<std::uint8_t> m_Owned;
    const std::uint8_t* m_Borrowed = nullptr;
    const std::uint8_t* m_Data = nullptr;
    std::size_t m_Size = 0;
    CharacterForm m_Form = CharacterForm::Bit8;
};
