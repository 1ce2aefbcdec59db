#pragma once
// Reads a document from a CDataParser into a CExtensibleMarkupLanguageDocument.
// Internal to the library. The parse runs with an explicit stack of open
// elements, so nesting depth is bounded only by memory, never by the call
// stack.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "xml/CDataParser.h"
#include "xml/CExtensibleMarkupLanguageDocument.h"

class CDocumentParser {
public:
    CDocumentParser(CExtensibleMarkupLanguageDocument& document, CDataParser& input);
    bool Run();

    // Results of reading one node's own markup.
    enum class Head { Failed, Complete, Open, EndTag };

private:
    using Element = CExtensibleMarkupLanguageElement;

    // Reading position: index into m_Text plus line and column.
    struct Cursor {
        std::size_t index = 0;
        std::int32_t line = 1;
        std::int32_t column = 1;
    };

    // Decoding and positions
    bool DetectForm(std::size_t& startOffset);
    void Decode(std::size_t startOffset);
    CParsePosition ToPosition(const Cursor& cursor) const;
    void MoveTo(std::size_t index);
    bool AtEnd() const { return m_Cursor.index >= m_Text.size(); }
    char Current() const { return m_Text[m_Cursor.index]; }

    // Errors
    bool Fail(const std::string& message);
    bool Fail(const Element* node, const std::string& message);

    // Document steps
    bool ParseWithDeclaration();
    bool ParseWithoutDeclaration();
    bool ParseChildren(Element* top);

    // One node
    Head ParseHead(Element* node);
    Head ParseText(Element* node);
    Head ParseTag(Element* node);
    bool FindTagEnd(std::size_t from, std::size_t& end) const;
    bool FindDeclarationEnd(std::size_t from, std::size_t& end) const;
    bool FindFirst(std::size_t from, std::size_t& end) const;
    bool FinishChild(Element* parent, Element* child, Head head, std::vector<Element*>& stack);
    bool CheckTextReferences(Element* parent, const Element* text);
    bool Complete(Element* node, bool atEndTag);

    // Tag rules (tag = the whole text from '<' to its terminator)
    bool ClassifyTag(Element* node, std::string_view tag);
    bool ParseProcessingInstruction(Element* node, std::string_view tag);
    bool ParseComment(Element* node, std::string_view tag);
    bool ParseElementTag(Element* node, std::string_view tag);
    bool ParseAttributes(Element* node, std::string_view rest);

    // XML declaration rules (text after "<?" up to "?>")
    bool ParseDeclaration(Element* node, std::string_view text);

    // DOCTYPE and ENTITY rules
    bool ParseDoctype(Element* node);  // at "<!DOCTYPE"
    bool ParseSubset(Element* node, std::string_view subset, bool expanded, std::size_t& used);
    bool ParseSubsetChild(Element* parent, std::string_view declaration);
    bool ParseEntity(Element* node, std::string_view tag);
    bool ExpandCharacterReferences(std::string& value) const;

    // What a wide character above 0xFF becomes in the byte text: SUB, which
    // no markup rule treats as anything special.
    static constexpr char kNoByte = 0x1A;

    CExtensibleMarkupLanguageDocument& m_Document;
    CDataParser& m_Input;
    std::string m_Decoded;        // wide forms, one byte per character
    std::string_view m_Text;      // the characters being parsed
    std::size_t m_StartOffset = 0;
    std::size_t m_CharacterSize = 1;
    std::uint32_t m_Options = 0;
    Cursor m_Cursor;
    std::set<std::string> m_ExternalEntities;  // declared, never fetched
    std::size_t m_ExpansionBudget = 0;         // bytes of parameter-entity text
};
