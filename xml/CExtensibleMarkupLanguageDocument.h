#pragma once
// An XML document: the root node (whose tag is the XML declaration and whose
// children are the top-level nodes), the entity table, the callbacks, the
// options and the error record of the last parse. No character sets are
// decoded: in the 8-bit form every byte is one character.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xml/CDataParser.h"
#include "xml/CExtensibleMarkupLanguageElement.h"
#include "xml/CExtensibleMarkupLanguageEntities.h"
#include "xml/CParsePosition.h"

// Called when the parse of a node named like the registration completes. A
// callback may read the node and call AbortParsing on it; it must not add or
// remove nodes, since the parse is still working on the tree above.
using XML_ELEMENT_CALLBACK = void (*)(void* userValue, CExtensibleMarkupLanguageElement* element);

// What went wrong first in the last parse (or the first refused AddAttribute).
struct CExtensibleMarkupLanguageError {
    std::string m_ElementName;
    CParsePosition m_Beginning;
    CParsePosition m_Current;
    std::string m_Message;
};

class CExtensibleMarkupLanguageDocument {
public:
    // Parse options
    enum : std::uint32_t {
        parseAcceptMixedCaseDeclaration = 0x01,
        parseAllowRedeclaredPredefinedEntities = 0x02,
        parseIgnoreWhiteSpaceText = 0x08,
        parseAcceptNoDeclaration = 0x10,
        parseOnlyOneElement = 0x20,
        parseLooseComments = 0x40,
        parseCheckEntityReferences = 0x80,
        parseDefaultOptions = 0x12,
    };
    // Write options
    enum : std::uint32_t {
        writeOmitDeclaration = 0x02,
        writeUCS2 = 0x04,
        writeBigEndian = 0x08,
        writeUCS4 = 0x10,
        writeUCS4Order2143 = 0x20,
        writeUCS4Order3412 = 0x40,
        writeAscii = 0x80,
        writeCodePage = 0x100,
        writeDefaultOptions = 0x82,
    };
    static constexpr std::uint32_t kCodePageUtf8 = 65001;
    static constexpr std::uint32_t kCodePageLatin1 = 28591;
    static constexpr std::uint32_t kCodePageAscii = 20127;
    static constexpr std::uint32_t kCodePageAnsi = 0;  // the system's: UTF-8 here

    CExtensibleMarkupLanguageDocument();
    virtual ~CExtensibleMarkupLanguageDocument();
    CExtensibleMarkupLanguageDocument(const CExtensibleMarkupLanguageDocument&) = delete;
    CExtensibleMarkupLanguageDocument& operator=(const CExtensibleMarkupLanguageDocument&) = delete;

    // Back to the state of a new document (indentation, path separator and
    // code page keep their values).
    void Empty();

    CExtensibleMarkupLanguageElement* GetRoot() const { return m_XML.get(); }

    // Reading. True when the whole input was read; on false the error record
    // says why and the tree must not be used.
    bool Parse(CDataParser& input);
    void GetError(std::string& elementName, CParsePosition& beginning, CParsePosition& current,
                  std::string& message) const;
    const CExtensibleMarkupLanguageError& GetError() const { return m_Error; }
    bool HasError() const { return m_ErrorSet; }
    // Records an error unless one is already recorded.
    void SetError(const std::string& elementName, const CParsePosition& beginning,
                  const CParsePosition& current, const std::string& message);
    void ClearError();

    // Writing: appends the serialised document to `buffer`.
    void Write(std::string& buffer) const;

    // Finds a node by path from the root (see the element's FindElement).
    CExtensibleMarkupLanguageElement* FindElement(const std::string& path) const;

    // Callbacks
    bool AddCallback(const std::string& elementName, XML_ELEMENT_CALLBACK function, void* userValue);
    void RemoveCallback(const std::string& elementName, XML_ELEMENT_CALLBACK function, void* userValue);
    std::size_t GetNumberOfCallbacks() const { return m_Callbacks.size(); }
    bool EnumerateCallback(std::size_t index, std::string& elementName, XML_ELEMENT_CALLBACK& function,
                           void*& userValue) const;
    // Calls every registration for the node's name, in order.
    void OnElementComplete(CExtensibleMarkupLanguageElement* element) const;

    // Options (setters return the previous value)
    std::uint32_t GetParseOptions() const { return m_ParseOptions; }
    std::uint32_t SetParseOptions(std::uint32_t options);
    std::uint32_t GetWriteOptions() const { return m_WriteOptions; }
    std::uint32_t SetWriteOptions(std::uint32_t options);

    void GetIndentation(bool& enabled, std::int32_t& level, std::int32_t& step) const;
    void SetIndentation(bool enabled, std::int32_t level, std::int32_t step);

    bool GetEmptyTextFlag() const { return m_IgnoreWhiteSpaceText; }
    bool SetEmptyTextFlag(bool flag);

    const std::string& GetVersion() const { return m_Version; }
    void SetVersion(std::string version) { m_Version = std::move(version); }
    const std::string& GetEncoding() const { return m_Encoding; }
    void SetEncoding(std::string encoding) { m_Encoding = std::move(encoding); }
    bool GetStandalone() const { return m_Standalone; }
    void SetStandalone(bool standalone) { m_Standalone = standalone; }

    char GetPathSeparator() const { return m_PathSeparator; }
    // NUL is refused (false).
    bool SetPathSeparator(char separator);

    std::uint32_t GetCodePage() const { return m_CodePage; }
    // Known: 65001 (UTF-8), 0 (the system's, UTF-8), 28591 (ISO 8859-1),
    // 20127 (US-ASCII). Others are refused (false).
    bool SetCodePage(std::uint32_t codePage);

    // Entities
    CExtensibleMarkupLanguageEntities& GetEntities() { return m_Entities; }
    const CExtensibleMarkupLanguageEntities& GetEntities() const { return m_Entities; }
    bool ResolveEntity(const std::string& reference, std::string& text) const;
    bool AddEntity(const std::string& reference, const std::string& text);

    // Gives the root the default declaration (version 1.0, standalone yes).
    void SetDefaultDeclaration();

private:
    struct Callback {
        std::string m_Name;
        XML_ELEMENT_CALLBACK m_Function;
        void* m_UserValue;
    };

    std::unique_ptr<CExtensibleMarkupLanguageElement> m_XML;
    CExtensibleMarkupLanguageEntities m_Entities;
    std::vector<Callback> m_Callbacks;
    CExtensibleMarkupLanguageError m_Error;
    bool m_ErrorSet = false;
    bool m_IgnoreWhiteSpaceText = false;
    bool m_IndentationEnabled = false;
    std::int32_t m_IndentationLevel = 0;
    std::int32_t m_IndentationStep = 0;
    std::uint32_t m_ParseOptions = parseDefaultOptions;
    std::uint32_t m_WriteOptions = writeDefaultOptions;
    std::string m_Version;
    std::string m_Encoding;
    bool m_Standalone = true;
    char m_PathSeparator = '.';
    std::uint32_t m_CodePage = kCodePageUtf8;
};
