/*
 * Builds and queries a document tree whose nodes each own their children and attributes through
 * unique_ptr, so a parent pointer or a raw child pointer is only valid while the owning chain
 * lives. Nodes reach their document through m_Document, which supplies the path separator, the
 * empty-text flag, the entity table used to resolve text and attribute values, and the error
 * record that refused attributes write to. Children are addressed by position index, by exact-name
 * path, or by the First/Next position pair. Destruction and counting walk the tree with explicit
 * stacks instead of recursion.
 */
#include "xml/CExtensibleMarkupLanguageElement.h"

#include <cstdio>
#include <new>

#include "xml/CExtensibleMarkupLanguageDocument.h"
#include "xml/XmlCharacters.h"
#include "xml/XmlText.h"

namespace {

// Any type outside the enum's range 0-6 falls back to typeUnknown, so 7 or -1 both give 0.
std::int32_t ValidType(std::int32_t type) { return (type >= 0 && type <= 6) ? type : 0; }

}  // namespace

CExtensibleMarkupLanguageElement::CExtensibleMarkupLanguageElement(std::int32_t type,
                                                                   CExtensibleMarkupLanguageDocument* document)
    : m_Document(document), m_Type(ValidType(type)) {}

CExtensibleMarkupLanguageElement::~CExtensibleMarkupLanguageElement() {
    // Take the subtree apart level by level so that a deep tree never
    // recurses through destructors.
    std::vector<std::unique_ptr<CExtensibleMarkupLanguageElement>> pending = std::move(m_Children);
    while (!pending.empty()) {
        std::unique_ptr<CExtensibleMarkupLanguageElement> node = std::move(pending.back());
        pending.pop_back();
        // Moving the grandchildren out before `node` is destroyed at the end of this iteration
        // leaves its m_Children empty, so its own destructor does no work and stack depth stays
        // constant however deep the tree is.
        for (auto& child : node->m_Children) pending.push_back(std::move(child));
        node->m_Children.clear();
    }
}

CExtensibleMarkupLanguageElement* CExtensibleMarkupLanguageElement::CreateChild(
    CExtensibleMarkupLanguageElement* parent, std::int32_t type, CExtensibleMarkupLanguageDocument* document) {
    if (parent == nullptr) return nullptr;
    try {
        // Either make_unique or push_back may throw bad_alloc; if push_back throws, `node` still
        // owns the new element and frees it. The returned raw pointer belongs to the parent and
        // stays valid until the child is removed.
        auto node = std::make_unique<CExtensibleMarkupLanguageElement>(type, document ? document : parent->m_Document);
        node->m_Parent = parent;
        parent->m_Children.push_back(std::move(node));
        return parent->m_Children.back().get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<CExtensibleMarkupLanguageElement> CExtensibleMarkupLanguageElement::CreateDetached(
    std::int32_t type, CExtensibleMarkupLanguageDocument* document) {
    try {
        return std::make_unique<CExtensibleMarkupLanguageElement>(type, document);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void CExtensibleMarkupLanguageElement::SetType(std::int32_t type) { m_Type = ValidType(type); }

std::string CExtensibleMarkupLanguageElement::GetTextValue() const {
    // The empty-text flag only hides nodes already marked all-whitespace; other nodes are returned
    // even when their text is blank.
    if (m_IsAllWhiteSpace && m_Document != nullptr && m_Document->GetEmptyTextFlag()) return {};
    std::string text = m_Contents;
    // Only text segments have references resolved; if ResolveAll fails it leaves `text` as stored,
    // so an unknown reference is returned verbatim.
    if (m_Type == typeTextSegment && m_Document != nullptr) m_Document->GetEntities().ResolveAll(text);
    return text;
}

// Escaping lets GetTextValue give the text back through the predefined entities, e.g. "a<b" is
// stored as "a&lt;b" and resolves to "a<b" again.
bool CExtensibleMarkupLanguageElement::AddText(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '>': escaped += "&gt;"; break;
        case '<': escaped += "&lt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        default: escaped += c;
        }
    }
    CExtensibleMarkupLanguageElement* node = CreateChild(this, typeTextSegment);
    if (node == nullptr) return false;
    node->m_Contents = std::move(escaped);
    return true;
}

void CExtensibleMarkupLanguageElement::ReportError(const std::string& message) const {
    // The node's tag and parse span go to the document, whose SetError keeps only the first error,
    // so later refusals are not recorded while one is set.
    if (m_Document != nullptr) m_Document->SetError(m_Tag, m_Beginning, m_Ending, message);
}

// Example: "a\r\nb\tc\rd" becomes "a b c d"; a CR LF pair collapses into one space, so the result
// is never longer than the input.
std::string CExtensibleMarkupLanguageElement::NormaliseAttributeValue(const std::string& value) {
    std::string normalised;
    normalised.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') {
            normalised += ' ';
            ++i;
        } else if (c == '\r' || c == '\n' || c == '\t') {
            normalised += ' ';
        } else {
            normalised += c;
        }
    }
    return normalised;
}

bool CExtensibleMarkupLanguageElement::AddAttribute(const std::string& name, const std::string& value) {
    // Normalising first means the '<' check and the stored value both see the normalised text; on
    // either refusal the attribute list is unchanged.
    std::string normalised = NormaliseAttributeValue(value);
    if (FindAttribute(name) != nullptr) {
        ReportError("Attributes must be unique (Rule 40). An attribute named \"" + name + "\" was repeated.");
        return false;
    }
    if (normalised.find('<') != std::string::npos) {
        ReportError("Attribute values cannot contain a '<' (Rule 41). Offending attribute is named named \"" + name +
                    "\"");
        return false;
    }
    AppendAttribute(name, std::move(normalised));
    return true;
}

bool CExtensibleMarkupLanguageElement::AddAttribute(const std::string& name, std::int32_t value) {
    // 16 bytes hold the longest 32-bit value, "-2147483648" (11 characters plus NUL).
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    return AddAttribute(name, std::string(text));
}

void CExtensibleMarkupLanguageElement::AppendAttribute(std::string name, std::string value) {
    m_Attributes.push_back(std::make_unique<CExtensibleMarkupLanguageAttribute>(std::move(name), std::move(value)));
}

CExtensibleMarkupLanguageAttribute* CExtensibleMarkupLanguageElement::FindAttribute(const std::string& name) const {
    for (const auto& attribute : m_Attributes)
        if (attribute->m_Name == name) return attribute.get();
    return nullptr;
}

bool CExtensibleMarkupLanguageElement::GetAttribute(const std::string& name, std::string& value) const {
    const CExtensibleMarkupLanguageAttribute* attribute = FindAttribute(name);
    if (attribute == nullptr) {
        value.clear();
        return false;
    }
    value = attribute->m_Value;
    // Resolution happens on each read, not on storage; a failed ResolveAll leaves `value` as the
    // raw stored text.
    if (m_Document != nullptr) m_Document->GetEntities().ResolveAll(value);
    return true;
}

// Trace: " -12x" skips the space, sets negative, reads 12, stops at 'x', and returns -12. A value
// with no digits, such as "yes", still returns true with 0.
bool CExtensibleMarkupLanguageElement::GetAttribute(const std::string& name, std::int32_t& value) const {
    std::string text;
    if (!GetAttribute(name, text)) {
        value = 0;
        return false;
    }
    std::size_t i = 0;
    while (i < text.size() && (xmlchars::IsWhiteSpace(static_cast<unsigned char>(text[i])) || text[i] == '\v' ||
                               text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Wraps like the 32-bit conversion it stands for, without overflow.
    std::uint32_t number = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        number = number * 10u + static_cast<std::uint32_t>(text[i] - '0');
    // Unsigned negation keeps the wrap, e.g. 12 becomes 2^32 - 12, which converts to -12.
    if (negative) number = 0u - number;
    value = static_cast<std::int32_t>(number);
    return true;
}

bool CExtensibleMarkupLanguageElement::GetAttribute(const std::string& name, bool& value) const {
    std::int32_t number = 0;
    // `found` reports whether the attribute exists, not whether it parsed, so "true" is found but
    // gives false since it reads as 0.
    const bool found = GetAttribute(name, number);
    value = number != 0;
    return found;
}

// Positions are plain indices: start here, then pass the same variable to GetNextAttribute, which
// returns the entry and advances it until false.
bool CExtensibleMarkupLanguageElement::GetFirstAttributePosition(std::size_t& position) const {
    position = 0;
    return !m_Attributes.empty();
}

bool CExtensibleMarkupLanguageElement::GetNextAttribute(std::size_t& position,
                                                        CExtensibleMarkupLanguageAttribute*& attribute) const {
    if (position >= m_Attributes.size()) {
        attribute = nullptr;
        return false;
    }
    // Post-increment hands back the current entry and leaves `position` on the next one.
    attribute = m_Attributes[position++].get();
    return true;
}

bool CExtensibleMarkupLanguageElement::GetFirstChildPosition(std::size_t& position) const {
    position = 0;
    return !m_Children.empty();
}

bool CExtensibleMarkupLanguageElement::GetNextChild(std::size_t& position,
                                                    CExtensibleMarkupLanguageElement*& child) const {
    if (position >= m_Children.size()) {
        child = nullptr;
        return false;
    }
    child = m_Children[position++].get();
    return true;
}

CExtensibleMarkupLanguageElement* CExtensibleMarkupLanguageElement::GetChild(std::size_t index) const {
    return index < m_Children.size() ? m_Children[index].get() : nullptr;
}

// Counts descendants but not this node: a node with two children, one of which has three children,
// gives 5. The explicit stack avoids recursion on deep trees.
std::size_t CExtensibleMarkupLanguageElement::GetTotalNumberOfChildren() const {
    std::size_t count = 0;
    std::vector<const CExtensibleMarkupLanguageElement*> pending{this};
    while (!pending.empty()) {
        const CExtensibleMarkupLanguageElement* node = pending.back();
        pending.pop_back();
        count += node->m_Children.size();
        for (const auto& child : node->m_Children) pending.push_back(child.get());
    }
    return count;
}

CExtensibleMarkupLanguageElement* CExtensibleMarkupLanguageElement::InsertChild(
    std::size_t index, std::unique_ptr<CExtensibleMarkupLanguageElement> child) {
    if (!child) return nullptr;
    // The new parent link is set before the move; an existing document pointer on `child` is kept,
    // and only a null one inherits this node's.
    child->m_Parent = this;
    if (child->m_Document == nullptr) child->m_Document = m_Document;
    CExtensibleMarkupLanguageElement* raw = child.get();
    // An out-of-range index is clamped so the child is appended, e.g. index 9 with 3 children
    // inserts at 3.
    if (index > m_Children.size()) index = m_Children.size();
    m_Children.insert(m_Children.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
    return raw;
}

std::unique_ptr<CExtensibleMarkupLanguageElement> CExtensibleMarkupLanguageElement::RemoveChild(std::size_t index) {
    if (index >= m_Children.size()) return nullptr;
    std::unique_ptr<CExtensibleMarkupLanguageElement> child = std::move(m_Children[index]);
    // Erasing shifts later children down by one, so indices and positions held by callers past
    // `index` move too.
    m_Children.erase(m_Children.begin() + static_cast<std::ptrdiff_t>(index));
    // Only the parent link is cleared; the document pointer is kept, so the node can be reinserted
    // with InsertChild.
    child->m_Parent = nullptr;
    return child;
}

bool CExtensibleMarkupLanguageElement::DeleteChild(CExtensibleMarkupLanguageElement* child) {
    // Searched from the back: the parser removes the child it just added.
    for (std::size_t i = m_Children.size(); i-- > 0;) {
        if (m_Children[i].get() == child) {
            // The unique_ptr returned by RemoveChild is discarded here, which destroys the child
            // and its whole subtree.
            RemoveChild(i);
            return true;
        }
    }
    return false;
}

void CExtensibleMarkupLanguageElement::RemoveAllChildren() {
    std::vector<std::unique_ptr<CExtensibleMarkupLanguageElement>> children = std::move(m_Children);
    // A moved-from vector is only guaranteed to be valid, so clear makes it empty; the local
    // `children` is destroyed on return, taking each subtree with it.
    m_Children.clear();
    // Each child's destructor takes its own subtree apart without recursion.
}

// Type, document, parent and the parse positions are left as they are.
void CExtensibleMarkupLanguageElement::Empty() {
    RemoveAllChildren();
    m_Attributes.clear();
    m_Tag.clear();
    m_Contents.clear();
    m_AbortParsing = false;
    m_IsClosed = false;
    m_IsAllWhiteSpace = false;
    m_IsTagEmpty = false;
}

// Example with '.' as separator: "a.b(1)" takes the first child tagged "a", then that node's
// second child tagged "b". Each step looks only at direct children, and the tag comparison is
// exact and ignores node type.
CExtensibleMarkupLanguageElement* CExtensibleMarkupLanguageElement::FindElement(const std::string& path) const {
    const char separator = m_Document != nullptr ? m_Document->GetPathSeparator() : '.';
    const CExtensibleMarkupLanguageElement* node = this;
    std::size_t at = 0;
    if (path.empty()) return nullptr;
    for (;;) {
        std::size_t stepEnd = path.find(separator, at);
        std::string step = path.substr(at, stepEnd == std::string::npos ? std::string::npos : stepEnd - at);
        std::string name = step;
        long index = 0;
        const std::size_t open = step.find('(');
        if (open != std::string::npos) {
            const std::size_t close = step.find(')', open);
            if (close == std::string::npos) return nullptr;
            name = step.substr(0, open);
            // Spaces inside the parentheses are trimmed; strtol gives 0 for no digits, so "b()" or
            // "b( x )" select the first "b".
            const std::string digits(xmltext::Trim(std::string_view(step).substr(open + 1, close - open - 1)));
            index = std::strtol(digits.c_str(), nullptr, 10);
        }
        // An empty step, as in "a..b", a leading separator or a trailing one, and a negative index
        // both end the search with null.
        if (name.empty() || index < 0) return nullptr;
        const CExtensibleMarkupLanguageElement* found = nullptr;
        long seen = 0;
        for (const auto& child : node->m_Children) {
            // `seen` only counts children whose tag matches, so the index is taken among
            // same-named siblings, not among all children.
            if (child->m_Tag == name && seen++ == index) {
                found = child.get();
                break;
            }
        }
        if (found == nullptr) return nullptr;
        // The method is const, yet returns a modifiable node, hence the const_cast on the last
        // step.
        if (stepEnd == std::string::npos) return const_cast<CExtensibleMarkupLanguageElement*>(found);
        node = found;
        at = stepEnd + 1;
    }
}
