/*
 * Implements the document object: resetting it, recording the first parse error, keeping
 * element-completion callbacks, options, indentation, code page and entities, and starting a
 * parse. Parse clears the error, empties the root processing-instruction node or recreates it, and
 * hands the document and input to a CDocumentParser, turning allocation failures into a recorded
 * error. The root is a detached element owned through m_XML; FindElement and SetDefaultDeclaration
 * return null or do nothing when it is absent. SetError keeps only the first error until
 * ClearError, which both Empty and Parse call.
 */
#include "xml/CExtensibleMarkupLanguageDocument.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "xml/CDocumentParser.h"

CExtensibleMarkupLanguageDocument::CExtensibleMarkupLanguageDocument() { Empty(); }

CExtensibleMarkupLanguageDocument::~CExtensibleMarkupLanguageDocument() {
    m_Callbacks.clear();
    m_XML.reset();
}

// Resets content, callbacks, entities, error and options, but leaves indentation, path separator
// and code page as they were. The entity table gets its defaults back after being emptied.
void CExtensibleMarkupLanguageDocument::Empty() {
    m_Callbacks.clear();
    m_XML.reset();
    m_Entities.Empty();
    m_Entities.AddDefaults();
    ClearError();
    m_IgnoreWhiteSpaceText = false;
    m_ParseOptions = parseDefaultOptions;
    m_WriteOptions = writeDefaultOptions;
    m_Standalone = true;
    m_Version.clear();
    m_Encoding.clear();
    // A fresh root replaces the one released above, so m_XML is non-null after Empty unless
    // creation yields null.
    m_XML = CExtensibleMarkupLanguageElement::CreateDetached(CExtensibleMarkupLanguageElement::typeProcessingInstruction,
                                                             this);
}

void CExtensibleMarkupLanguageDocument::GetError(std::string& elementName, CParsePosition& beginning,
                                                 CParsePosition& current, std::string& message) const {
    elementName = m_Error.m_ElementName;
    beginning = m_Error.m_Beginning;
    current = m_Error.m_Current;
    message = m_Error.m_Message;
}

void CExtensibleMarkupLanguageDocument::SetError(const std::string& elementName, const CParsePosition& beginning,
                                                 const CParsePosition& current, const std::string& message) {
    // A later failure during the same parse, for example a memory error after a syntax error,
    // leaves the earlier message in place.
    if (m_ErrorSet) return;  // the first error is the one that explains the rest
    m_ErrorSet = true;
    m_Error.m_ElementName = elementName;
    m_Error.m_Beginning = beginning;
    m_Error.m_Current = current;
    m_Error.m_Message = message;
}

void CExtensibleMarkupLanguageDocument::ClearError() {
    m_ErrorSet = false;
    m_Error = CExtensibleMarkupLanguageError{};
}

CExtensibleMarkupLanguageElement* CExtensibleMarkupLanguageDocument::FindElement(const std::string& path) const {
    return m_XML ? m_XML->FindElement(path) : nullptr;
}

bool CExtensibleMarkupLanguageDocument::AddCallback(const std::string& elementName, XML_ELEMENT_CALLBACK function,
                                                    void* userValue) {
    // Duplicates are not checked, so the same name, function and value can be registered twice.
    // Each copy is then called on completion.
    if (elementName.empty() || function == nullptr) return false;
    m_Callbacks.push_back(Callback{elementName, function, userValue});
    return true;
}

void CExtensibleMarkupLanguageDocument::RemoveCallback(const std::string& elementName, XML_ELEMENT_CALLBACK function,
                                                       void* userValue) {
    // Removes every entry matching all three values, including duplicates. Nothing happens when
    // none match.
    std::erase_if(m_Callbacks, [&](const Callback& c) {
        return c.m_Name == elementName && c.m_Function == function && c.m_UserValue == userValue;
    });
}

// Indexes follow registration order, less any removed entries. Iterate from 0 until this returns
// false.
bool CExtensibleMarkupLanguageDocument::EnumerateCallback(std::size_t index, std::string& elementName,
                                                          XML_ELEMENT_CALLBACK& function, void*& userValue) const {
    if (index >= m_Callbacks.size()) return false;
    elementName = m_Callbacks[index].m_Name;
    function = m_Callbacks[index].m_Function;
    userValue = m_Callbacks[index].m_UserValue;
    return true;
}

void CExtensibleMarkupLanguageDocument::OnElementComplete(CExtensibleMarkupLanguageElement* element) const {
    if (element == nullptr || m_Callbacks.empty()) return;
    // A copy: a callback may register or remove callbacks.
    const std::vector<Callback> callbacks = m_Callbacks;
    for (const Callback& callback : callbacks) {
        // The match is by exact, case-sensitive name.
        if (callback.m_Name != element->GetName()) continue;
        try {
            callback.m_Function(callback.m_UserValue, element);
        } catch (...) {
            // A failing callback must not stop the others.
        }
    }
}

std::uint32_t CExtensibleMarkupLanguageDocument::SetParseOptions(std::uint32_t options) {
    // Returns the previous options, so a caller can restore them later.
    return std::exchange(m_ParseOptions, options);
}

std::uint32_t CExtensibleMarkupLanguageDocument::SetWriteOptions(std::uint32_t options) {
    return std::exchange(m_WriteOptions, options);
}

void CExtensibleMarkupLanguageDocument::GetIndentation(bool& enabled, std::int32_t& level, std::int32_t& step) const {
    enabled = m_IndentationEnabled;
    level = m_IndentationLevel;
    step = m_IndentationStep;
}

void CExtensibleMarkupLanguageDocument::SetIndentation(bool enabled, std::int32_t level, std::int32_t step) {
    m_IndentationEnabled = enabled;
    m_IndentationLevel = level;
    m_IndentationStep = step;
}

bool CExtensibleMarkupLanguageDocument::SetEmptyTextFlag(bool flag) { return std::exchange(m_IgnoreWhiteSpaceText, flag); }

bool CExtensibleMarkupLanguageDocument::SetPathSeparator(char separator) {
    if (separator == '\0') return false;
    m_PathSeparator = separator;
    return true;
}

// Only these four code pages are accepted. Any other value returns false and keeps the current
// one.
bool CExtensibleMarkupLanguageDocument::SetCodePage(std::uint32_t codePage) {
    switch (codePage) {
    case kCodePageUtf8:
    case kCodePageAnsi:
    case kCodePageLatin1:
    case kCodePageAscii:
        m_CodePage = codePage;
        return true;
    default:
        return false;
    }
}

bool CExtensibleMarkupLanguageDocument::ResolveEntity(const std::string& reference, std::string& text) const {
    return m_Entities.Resolve(reference, text);
}

bool CExtensibleMarkupLanguageDocument::AddEntity(const std::string& reference, const std::string& text) {
    return m_Entities.Add(reference, text);
}

void CExtensibleMarkupLanguageDocument::SetDefaultDeclaration() {
    if (!m_XML) return;
    m_XML->RemoveAllAttributes();
    // The text and the attribute list are both set, so the writer and readers of the attributes
    // see the same declaration.
    m_XML->SetText("xml version=\"1.0\" standalone=\"yes\"");
    m_XML->AppendAttribute("version", "1.0");
    m_XML->AppendAttribute("standalone", "yes");
}

bool CExtensibleMarkupLanguageDocument::Parse(CDataParser& input) {
    ClearError();
    try {
        if (!m_XML) {
            m_XML = CExtensibleMarkupLanguageElement::CreateDetached(
                CExtensibleMarkupLanguageElement::typeProcessingInstruction, this);
            // If creation yields null, the failure is reported as an error instead of being
            // dereferenced below.
            if (!m_XML) {
                SetError({}, {}, {}, "Can't allocate memory.");
                return false;
            }
        }
        m_XML->Empty();
        m_XML->SetType(CExtensibleMarkupLanguageElement::typeProcessingInstruction);
        // Only the declaration values are reset here. Entities, callbacks and options from earlier
        // calls stay in effect for this parse.
        m_Version.clear();
        m_Encoding.clear();
        m_Standalone = true;
        CDocumentParser parser(*this, input);
        return parser.Run();
    } catch (const std::bad_alloc&) {
        SetError({}, {}, {}, "Can't allocate memory.");
        return false;
    } catch (const std::length_error&) {
        SetError({}, {}, {}, "Can't allocate memory.");
        return false;
    }
}
