#pragma once
// One node of a document tree. A single class serves every node type; the
// type decides which fields are used. A node owns its children and
// attributes; destroying a node destroys its whole subtree (without
// recursion, so deep trees are safe).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xml/CExtensibleMarkupLanguageAttribute.h"
#include "xml/CParsePosition.h"

class CExtensibleMarkupLanguageDocument;

class CExtensibleMarkupLanguageElement {
public:
    enum ElementType : std::int32_t {
        typeUnknown = 0,
        typeProcessingInstruction = 1,  // the document's root is one
        typeComment = 2,
        typeCDATASection = 3,
        typeElement = 4,
        typeTextSegment = 5,
        typeMetaData = 6,  // <!DOCTYPE, <!ENTITY and other <! declarations
    };

    // Creates a node of `type` (values outside 0-6 give 0). With a parent,
    // the node takes the parent's document when `document` is null and is
    // appended as the parent's last child; the parent owns it. Returns null
    // when `parent` is null (use CreateDetached for a node without parent,
    // so that its owner is explicit) or when memory runs out.
    static CExtensibleMarkupLanguageElement* CreateChild(CExtensibleMarkupLanguageElement* parent,
                                                         std::int32_t type = typeElement,
                                                         CExtensibleMarkupLanguageDocument* document = nullptr);
    // A node without parent, owned by the caller.
    static std::unique_ptr<CExtensibleMarkupLanguageElement> CreateDetached(
        std::int32_t type = typeElement, CExtensibleMarkupLanguageDocument* document = nullptr);

    explicit CExtensibleMarkupLanguageElement(std::int32_t type = typeUnknown,
                                              CExtensibleMarkupLanguageDocument* document = nullptr);
    virtual ~CExtensibleMarkupLanguageElement();
    CExtensibleMarkupLanguageElement(const CExtensibleMarkupLanguageElement&) = delete;
    CExtensibleMarkupLanguageElement& operator=(const CExtensibleMarkupLanguageElement&) = delete;

    // Type
    std::int32_t GetType() const { return m_Type; }
    void SetType(std::int32_t type);

    // Name (an element's tag name) and text
    const std::string& GetName() const { return m_Tag; }
    void SetName(std::string name) { m_Tag = std::move(name); }
    const std::string& GetText() const { return m_Contents; }
    void SetText(std::string text) { m_Contents = std::move(text); }
    // The text with entity references replaced (text nodes); empty for a
    // whitespace-only node when the document's empty-text flag is set.
    std::string GetTextValue() const;
    // Appends a text node holding `text` with & > < " ' escaped.
    bool AddText(const std::string& text);

    // Attributes
    // Normalises the value (CR LF -> one space, other CR, LF, TAB -> space),
    // then refuses a repeated name or a value holding '<' (error record of
    // the document, false); otherwise appends.
    bool AddAttribute(const std::string& name, const std::string& value);
    bool AddAttribute(const std::string& name, std::int32_t value);
    // The first attribute of that exact name, entity references resolved
    // (the stored value unchanged when one cannot be resolved). False, with
    // an empty value, when there is none.
    bool GetAttribute(const std::string& name, std::string& value) const;
    // Read as a decimal integer (leading white space and a sign allowed,
    // stops at the first other character, 0 without digits).
    bool GetAttribute(const std::string& name, std::int32_t& value) const;
    // The integer form, non-zero meaning true.
    bool GetAttribute(const std::string& name, bool& value) const;
    CExtensibleMarkupLanguageAttribute* FindAttribute(const std::string& name) const;
    std::size_t GetNumberOfAttributes() const { return m_Attributes.size(); }
    bool GetFirstAttributePosition(std::size_t& position) const;
    // The attribute at `position`, which moves on by one; false past the end.
    bool GetNextAttribute(std::size_t& position, CExtensibleMarkupLanguageAttribute*& attribute) const;
    void RemoveAllAttributes() { m_Attributes.clear(); }

    // Children
    bool GetFirstChildPosition(std::size_t& position) const;
    // The child at `position`, which moves on by one; false (child null)
    // past the last child.
    bool GetNextChild(std::size_t& position, CExtensibleMarkupLanguageElement*& child) const;
    std::size_t GetNumberOfChildren() const { return m_Children.size(); }
    CExtensibleMarkupLanguageElement* GetChild(std::size_t index) const;
    // All descendants: each child counts 1 plus its own descendants.
    std::size_t GetTotalNumberOfChildren() const;
    // Takes ownership of a detached node and inserts it at `index` (appended
    // when `index` is past the end). Returns the node, or null when `child`
    // is null.
    CExtensibleMarkupLanguageElement* InsertChild(std::size_t index,
                                                  std::unique_ptr<CExtensibleMarkupLanguageElement> child);
    // Detaches the child at `index` and hands it to the caller (null when
    // there is none).
    std::unique_ptr<CExtensibleMarkupLanguageElement> RemoveChild(std::size_t index);
    // Deletes one child (false when it is not a child of this node).
    bool DeleteChild(CExtensibleMarkupLanguageElement* child);
    void RemoveAllChildren();
    // Clears children, attributes, name, text and flags.
    void Empty();

    // Finds a descendant by path: NAME[(INDEX)][SEPARATOR PATH...], the index
    // counting, from 0, the children with exactly that name.
    CExtensibleMarkupLanguageElement* FindElement(const std::string& path) const;

    // Tree
    CExtensibleMarkupLanguageElement* GetParent() const { return m_Parent; }
    bool IsRoot() const { return m_Parent == nullptr; }
    CExtensibleMarkupLanguageDocument* GetDocument() const { return m_Document; }
    void SetDocument(CExtensibleMarkupLanguageDocument* document) { m_Document = document; }

    // Parse results
    const CParsePosition& GetBeginning() const { return m_Beginning; }
    const CParsePosition& GetEnd() const { return m_Ending; }
    void SetBeginning(const CParsePosition& position) { m_Beginning = position; }
    void SetEnd(const CParsePosition& position) { m_Ending = position; }
    bool IsEmptyElement() const { return m_IsTagEmpty; }
    void SetEmptyElement(bool empty) { m_IsTagEmpty = empty; }
    bool IsClosed() const { return m_IsClosed; }
    void SetClosed(bool closed) { m_IsClosed = closed; }
    bool IsAllWhiteSpace() const { return m_IsAllWhiteSpace; }
    void SetAllWhiteSpace(bool white) { m_IsAllWhiteSpace = white; }

    // Meant for callbacks: stops the running parse at this node.
    void AbortParsing() { m_AbortParsing = true; }
    bool IsAbortRequested() const { return m_AbortParsing; }

private:
    friend class CDocumentParser;
    friend class CExtensibleMarkupLanguageDocument;

    // Adds without the checks of AddAttribute (the parser has made them).
    void AppendAttribute(std::string name, std::string value);
    // CR LF -> one space; any other CR, LF or TAB -> a space.
    static std::string NormaliseAttributeValue(const std::string& value);
    void ReportError(const std::string& message) const;

    CExtensibleMarkupLanguageDocument* m_Document = nullptr;
    CExtensibleMarkupLanguageElement* m_Parent = nullptr;
    std::vector<std::unique_ptr<CExtensibleMarkupLanguageElement>> m_Children;
    std::vector<std::unique_ptr<CExtensibleMarkupLanguageAttribute>> m_Attributes;
    std::string m_Contents;
    std::string m_Tag;
    std::int32_t m_Type = typeUnknown;
    CParsePosition m_Beginning;
    CParsePosition m_Ending;
    bool m_AbortParsing = false;
    bool m_IsClosed = false;
    bool m_IsAllWhiteSpace = false;
    bool m_IsTagEmpty = false;
};
