/*
 * Turns raw input bytes into an element tree. Run detects the character form from the first four
 * bytes and decodes the input into byte text, m_Text. It then parses either a document headed by a
 * declaration or, when an option allows, one without. ParseChildren builds the tree with an
 * explicit stack of open elements. ParseHead reads one node at the cursor and reports whether it
 * opened, completed, closed an element or failed, and FinishChild matches end tags and applies the
 * white-space and reference options. All reading advances through MoveTo, which keeps m_Cursor's
 * index, line and column in step, and every error goes through Fail, which records it on the
 * document with the cursor's position.
 */
#include "xml/CDocumentParser.h"

#include <cstring>
#include <unordered_set>

#include "xml/XmlCharacters.h"
#include "xml/XmlText.h"

using xmltext::Format;
using xmltext::Lower;
using xmltext::Trim;
using xmltext::U;
using xmltext::Ws;

// Holds references to both the document and the input, so they must outlive the parser. m_Text may
// later point straight into the input's data.
CDocumentParser::CDocumentParser(CExtensibleMarkupLanguageDocument& document, CDataParser& input)
    : m_Document(document), m_Input(input) {}

// ---------------------------------------------------------------------------
// Decoding and positions

bool CDocumentParser::DetectForm(std::size_t& startOffset) {
    using Form = CDataParser::CharacterForm;
    // Reads the first four bytes, which Run has already checked exist. A byte order mark FE FF or
    // FF FE selects 16-bit big or little endian and is skipped. Otherwise the position of '<'
    // (0x3C) and '?' (0x3F) among zero bytes picks the form: 3C 00 3F 00 is 16-bit little endian,
    // and 00 00 00 3C is 32-bit order 1234.
    const std::uint8_t b0 = m_Input.GetRawByte(0), b1 = m_Input.GetRawByte(1), b2 = m_Input.GetRawByte(2),
                       b3 = m_Input.GetRawByte(3);
    startOffset = 0;
    Form form = Form::Bit8;
    if (b0 == 0xFE) {
        if (b1 != 0xFF) return Fail("Second character of Byte Order Mark is invalid for UTF-16 Big Endian (Appendix F).");
        form = Form::Bit16BigEndian;
        startOffset = 2;
    } else if (b0 == 0xFF) {
        if (b1 != 0xFE)
            return Fail("Second character of Byte Order Mark is invalid for UTF-16 Little Endian (Appendix F).");
        form = Form::Bit16LittleEndian;
        startOffset = 2;
    } else if (b0 == 0x3C) {
        // A leading '<' followed by anything other than 00 stays 8-bit. So does 3C 00 followed by
        // any pair other than 3F 00 or 00 00.
        if (b1 == 0x00) {
            if (b2 == 0x3F && b3 == 0x00) form = Form::Bit16LittleEndian;
            else if (b2 == 0x00 && b3 == 0x00) form = Form::Bit32Order4321;
        }
    } else if (b0 == 0x00 && b1 == 0x3C && b2 == 0x00 && b3 == 0x3F) {
        form = Form::Bit16BigEndian;
    } else if (b0 == 0x00 && b1 == 0x3C && b2 == 0x00 && b3 == 0x00) {
        form = Form::Bit32Order3412;
    } else if (b0 == 0x00 && b1 == 0x00 && b2 == 0x3C && b3 == 0x00) {
        form = Form::Bit32Order2143;
    } else if (b0 == 0x00 && b1 == 0x00 && b2 == 0x00 && b3 == 0x3C) {
        form = Form::Bit32Order1234;
    } else {
        // Any other start is rejected, for example one whose first byte is none of 00, 3C, FE or
        // FF.
        return Fail("Can't determine Character Encoding (Appendix F).");
    }
    m_Input.SetCharacterForm(form);
    return true;
}

// Builds m_Text with one char per input character. With one-byte characters it is a view straight
// onto the input data, so the input must stay alive and unchanged while the parser runs. Wider
// characters are copied into m_Decoded.
void CDocumentParser::Decode(std::size_t startOffset) {
    m_StartOffset = startOffset;
    m_CharacterSize = static_cast<std::size_t>(m_Input.GetCharacterSize());
    const std::size_t available = m_Input.GetSize() - startOffset;
    if (m_CharacterSize == 1) {
        m_Text = std::string_view(reinterpret_cast<const char*>(m_Input.GetData()) + startOffset, available);
        return;
    }
    // Node text is byte text: a code above 0xFF has no byte of its own.
    const std::size_t count = available / m_CharacterSize;
    m_Decoded.resize(count);
    CParsePosition at;
    for (std::size_t i = 0; i < count; ++i) {
        at.m_Offset = static_cast<std::int32_t>(startOffset + i * m_CharacterSize);
        const std::uint32_t code = m_Input.PeekCharacter(at);
        // kNoByte marks such a code, and ClassifyTag lets it pass inside CDATA.
        m_Decoded[i] = static_cast<char>(code <= 0xFF ? code : kNoByte);
    }
    m_Text = m_Decoded;
}

// Maps a text index back to a byte offset in the input. For 16-bit input after a two-byte mark,
// index 5 is offset 2 + 5 × 2 = 12. Line and column come straight from the cursor.
CParsePosition CDocumentParser::ToPosition(const Cursor& cursor) const {
    CParsePosition position;
    position.m_Offset = static_cast<std::int32_t>(m_StartOffset + cursor.index * m_CharacterSize);
    position.m_Line = cursor.line;
    position.m_Column = cursor.column;
    return position;
}

// The only way the cursor advances. It never moves backwards, and a target past the end is clamped
// to the text size. Each '\n' passed adds a line, and the column restarts after the last one.
// Moving from index 10 to 15 across a '\n' at 12 adds one line and sets the column to 3. With no
// '\n' in between, the column simply grows by 5.
void CDocumentParser::MoveTo(std::size_t index) {
    if (index > m_Text.size()) index = m_Text.size();
    if (index <= m_Cursor.index) return;
    const char* base = m_Text.data();
    std::size_t at = m_Cursor.index;
    std::size_t lastLineFeed = std::string_view::npos;
    while (at < index) {
        const void* hit = std::memchr(base + at, '\n', index - at);
        if (hit == nullptr) break;
        lastLineFeed = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        ++m_Cursor.line;
        at = lastLineFeed + 1;
    }
    if (lastLineFeed == std::string_view::npos)
        m_Cursor.column += static_cast<std::int32_t>(index - m_Cursor.index);
    else
        m_Cursor.column = static_cast<std::int32_t>(index - lastLineFeed);
    m_Cursor.index = index;
}

// ---------------------------------------------------------------------------
// Errors

bool CDocumentParser::Fail(const std::string& message) {
    // An error raised before any node exists carries an empty name and a default beginning.
    m_Document.SetError(std::string(), CParsePosition{}, ToPosition(m_Cursor), message);
    return false;
}

// Records the node's name and beginning, with the cursor as the end position. A null node falls
// back to the form without a node.
bool CDocumentParser::Fail(const Element* node, const std::string& message) {
    if (node == nullptr) return Fail(message);
    m_Document.SetError(node->GetName(), node->GetBeginning(), ToPosition(m_Cursor), message);
    return false;
}

// ---------------------------------------------------------------------------
// Document

bool CDocumentParser::Run() {
    // The order matters. The byte count must be checked before DetectForm reads four bytes, and
    // m_Text must exist before the budget, which scales with its size, and before any cursor move.
    m_Options = m_Document.GetParseOptions();
    m_ExpansionBudget = 0;
    if (m_Input.GetSize() < 4) return Fail("Too few bytes to parse.");
    std::size_t startOffset = 0;
    if (!DetectForm(startOffset)) return false;
    Decode(startOffset);
    // The budget is four times the decoded length plus 1 MiB. A 1,000-character document allows
    // 4,000 + 1,048,576 = 1,052,576 bytes of parameter-entity replacement text in total.
    m_ExpansionBudget = m_Text.size() * 4 + (1u << 20);

    std::size_t first = m_Cursor.index;
    while (first < m_Text.size() && Ws(m_Text[first])) ++first;
    MoveTo(first);
    if (AtEnd()) return Fail("Document is all white space (Rule 1).");

    const std::string_view rest = m_Text.substr(m_Cursor.index);
    // The declaration is recognised regardless of case here. A mixed-case one can then either be
    // rejected with a precise message or be accepted by option.
    if (rest.size() >= 5 && rest.starts_with("<?") && Lower(rest.substr(2, 3)) == "xml") {
        if (rest.substr(2, 3) != "xml" && !(m_Options & CExtensibleMarkupLanguageDocument::parseAcceptMixedCaseDeclaration))
            return Fail("XML Declaration is not lower case (Rule 23).");
        // Only the presence of ?> somewhere ahead is checked here. ParseWithDeclaration reads the
        // declaration itself.
        if (rest.find("?>") == std::string_view::npos)
            return Fail("Can't find the end of the end of the beginning-of-XML tag (?>).");
        return ParseWithDeclaration();
    }
    // A document without a declaration is accepted only by option. Otherwise the message tells a
    // missing declaration apart from a first character that is not '<'.
    if (Current() == '<' && (m_Options & CExtensibleMarkupLanguageDocument::parseAcceptNoDeclaration))
        return ParseWithoutDeclaration();
    if (Current() == '<') return Fail("Can't find beginning-of-XML tag (<?xml) regardless of case.");
    return Fail("First non-space character is not '<' (Rule 1).");
}

bool CDocumentParser::ParseWithDeclaration() {
    Element* root = m_Document.GetRoot();
    if (root == nullptr) return Fail("Internal error : m_XML is NULL.");
    // The root reads the <?xml ...?> head itself and must come back Open, so that the rest of the
    // document becomes its children. On any failure, the root's declaration attributes are dropped
    // and the document reverts to its default declaration.
    const Head head = ParseHead(root);
    const bool parsed = head == Head::Open && ParseChildren(root);
    if (!parsed) {
        root->RemoveAllAttributes();
        m_Document.SetDefaultDeclaration();
        return false;
    }
    return true;
}

bool CDocumentParser::ParseWithoutDeclaration() {
    Element* root = m_Document.GetRoot();
    if (root == nullptr) return Fail("Internal error : m_XML is NULL.");
    // A document with no declaration gets the default declaration, with version 1.0 and standalone
    // set.
    m_Document.SetDefaultDeclaration();
    m_Document.SetVersion("1.0");
    m_Document.SetStandalone(true);
    root->SetBeginning(ToPosition(m_Cursor));
    // The top-level nodes follow the same option rules (white-space text,
    // entity checks, a single element) as below a declaration: a document
    // must not read differently only because it has none.
    if (!ParseChildren(root)) {
        // On failure this path removes every child, including top-level nodes completed before the
        // error.
        root->RemoveAllChildren();
        return false;
    }
    return true;
}

// Parses nodes until the input ends, without recursion. stack holds top and every element still
// open, and each new node becomes a child of the innermost one. A start tag pushes onto the stack,
// and its matching end tag pops it through FinishChild. Reaching the end of input with a non-root
// element still open is an error. At the end of input the root is completed and the loop stops.
bool CDocumentParser::ParseChildren(Element* top) {
    std::vector<Element*> stack{top};
    auto unwind = [&]() {
        // The failing node and its open ancestors go; top-level nodes
        // completed before them stay.
        if (stack.size() > 1) stack[0]->DeleteChild(stack[1]);
        return false;
    };
    while (!stack.empty()) {
        Element* parent = stack.back();
        if (AtEnd()) {
            if (parent->IsRoot()) {
                parent->SetEnd(ToPosition(m_Cursor));
                if (!Complete(parent, false)) return false;
                break;
            }
            Fail(parent, "Premature end of data.");
            return unwind();
        }
        // The node's kind is decided by its first character alone: '<' starts markup, and anything
        // else starts a text segment running to the next '<'.
        const bool markup = Current() == '<';
        Element* child = Element::CreateChild(parent, markup ? Element::typeElement : Element::typeTextSegment);
        if (child == nullptr) {
            Fail(parent, "Internal error: Could not create new element.");
            return unwind();
        }
        const Head head = ParseHead(child);
        if (head == Head::Failed) {
            // A child whose head failed is removed before unwinding; its error is already
            // recorded.
            parent->DeleteChild(child);
            return unwind();
        }
        if (head == Head::Open) {
            stack.push_back(child);
            continue;
        }
        if (!FinishChild(parent, child, head, stack)) return unwind();
    }

    // With parseOnlyOneElement, a second element directly under top fails the parse, and the error
    // is reported at that element. Comments, text and other node kinds do not count.
    if (m_Options & CExtensibleMarkupLanguageDocument::parseOnlyOneElement) {
        int elements = 0;
        for (std::size_t i = 0; i < top->GetNumberOfChildren(); ++i) {
            const Element* node = top->GetChild(i);
            if (node->GetType() == Element::typeElement && ++elements == 2) {
                m_Document.SetError(node->GetName(), node->GetBeginning(), ToPosition(m_Cursor),
                                    "There can be only one element (Rule 1).");
                return false;
            }
        }
    }
    return true;
}

// Handles a child whose head did not open it. An end tag closes the innermost open element. Its
// name, stored as /name, loses the slash and any surrounding blanks and must equal the parent's
// name, so </a> closes <a> but </b> there fails. The end-tag node itself is removed in both cases;
// on a match the parent takes its end position, is completed and is popped.
bool CDocumentParser::FinishChild(Element* parent, Element* child, Head head, std::vector<Element*>& stack) {
    if (head == Head::EndTag) {
        const std::string found(Trim(std::string_view(child->GetName()).substr(1)));
        if (found != parent->GetName()) {
            parent->DeleteChild(child);
            return Fail(parent, "Overlapping tags detected. Found \"" + found + "\" but needed to find \"" +
                                    parent->GetName() + "\".");
        }
        parent->SetClosed(true);
        parent->SetEnd(child->GetEnd());
        parent->DeleteChild(child);
        // Completion runs before the pop, so an abort from the callback leaves the element on the
        // stack for unwind to remove.
        if (!Complete(parent, true)) return false;
        stack.pop_back();
        return true;
    }
    if (!Complete(child, false)) {
        // The child is gone with its message; the parent fails with it.
        parent->DeleteChild(child);
        return false;
    }
    if (child->GetType() == Element::typeTextSegment) {
        // White-space-only text is dropped when that option is set. Otherwise, with reference
        // checking on, text that is not all white space has its references checked, and that
        // result becomes the outcome.
        if (m_Options & CExtensibleMarkupLanguageDocument::parseIgnoreWhiteSpaceText) {
            if (child->IsAllWhiteSpace()) parent->DeleteChild(child);
        } else if ((m_Options & CExtensibleMarkupLanguageDocument::parseCheckEntityReferences) &&
                   !child->IsAllWhiteSpace()) {
            return CheckTextReferences(parent, child);
        }
    }
    return true;
}

// Each reference runs from '&' to the next ';'. A reference to an external entity is refused, and
// every other one must resolve in the entity table, which supplies the rule number for the
// message. For "a &amp; b &x;", &amp; and then &x; are checked, in that order.
bool CDocumentParser::CheckTextReferences(Element* parent, const Element* text) {
    const std::string& value = text->GetText();
    std::size_t at = 0;
    for (;;) {
        const std::size_t ampersand = value.find('&', at);
        if (ampersand == std::string::npos) return true;
        const std::size_t semicolon = value.find(';', ampersand);
        if (semicolon == std::string::npos)
            return Fail(parent, "Ill-formed entity reference in text section (Rule 68).");
        const std::string reference = value.substr(ampersand, semicolon - ampersand + 1);
        if (m_ExternalEntities.count(reference) != 0)
            return Fail(parent, "Unsupported (non-standalone) External Reference to \"" + reference + "\"");
        std::string replacement;
        std::uint32_t rule = 0;
        if (!m_Document.GetEntities().Resolve(reference, replacement, &rule))
            return Fail(parent, Format("Bad entity reference in text section (Rule %lu).", static_cast<unsigned long>(rule)));
        at = semicolon + 1;
    }
}

// Every finished node goes through here. The document's callback sees it first, and a node that
// asks to abort turns into a failure whose message depends on whether an end tag closed it.
bool CDocumentParser::Complete(Element* node, bool atEndTag) {
    m_Document.OnElementComplete(node);
    if (!node->IsAbortRequested()) return true;
    return Fail(node, atEndTag ? "Parsing was aborted by Callback function." : "Parsing aborted by Callback function.");
}

// ---------------------------------------------------------------------------
// One node

CDocumentParser::Head CDocumentParser::ParseHead(Element* node) {
    // Clears any earlier content, then records where the node begins before dispatching on its
    // type. The text and markup parsers each move the cursor past what they read.
    node->Empty();
    if (AtEnd()) {
        Fail(node, "There are no more bytes to parse. We ran out of bytes before we rand out of XML.");
        return Head::Failed;
    }
    if (node->GetType() == Element::typeUnknown) {
        Fail(node, "Type of element is unknown. Could not parse element data.");
        return Head::Failed;
    }
    node->SetBeginning(ToPosition(m_Cursor));
    if (node->GetType() == Element::typeTextSegment) return ParseText(node);
    return ParseTag(node);
}

// A text segment runs from the cursor to the next '<' or to the end of input. The all-white-space
// flag is recorded whether or not the text is kept, so the option rules in FinishChild can use it.
CDocumentParser::Head CDocumentParser::ParseText(Element* node) {
    const std::size_t from = m_Cursor.index;
    const std::size_t found = m_Text.find('<', from);
    const std::size_t next = found == std::string_view::npos ? m_Text.size() : found;
    const std::string_view text = m_Text.substr(from, next - from);
    bool white = true;
    for (char c : text)
        if (!Ws(c)) {
            white = false;
            break;
        }
    node->SetAllWhiteSpace(white);
    // Characters that run to the end of the input are not kept: the node
    // stays, with empty text.
    if (found != std::string_view::npos) node->SetText(std::string(text));
    MoveTo(next);
    node->SetEnd(ToPosition(m_Cursor));
    return Head::Complete;
}

bool CDocumentParser::FindTagEnd(std::size_t from, std::size_t& end) const {
    // A '>' inside a quoted attribute value does not end the tag. A quote
    // that is never closed does not hide the tag's end: the first '>' ends
    // it and the attribute rules report the quote.
    char quote = 0;
    char previous = 0;  // last character outside white space and quotes
    for (std::size_t i = from + 1; i < m_Text.size(); ++i) {
        const char c = m_Text[i];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
                previous = c;
            }
            continue;
        }
        if (c == '>') {
            end = i + 1;
            return true;
        }
        // A quote opens a value only right after '=', with blanks allowed between them. So in <a
        // b="x>y"> the '>' inside the value is skipped and the tag ends at its last character.
        if ((c == '"' || c == '\'') && previous == '=') {
            quote = c;
            continue;
        }
        if (!Ws(c)) previous = c;
    }
    // Reached only when the scan ran out of text, either inside an unclosed quote or without
    // finding a '>'. The first '>' after from then decides.
    return FindFirst(from, end);
}

bool CDocumentParser::FindDeclarationEnd(std::size_t from, std::size_t& end) const {
    // In a markup declaration every quote starts a literal.
    const std::size_t at = xmltext::FindUnquoted(m_Text, from + 2, '>');
    // Without a '>' outside literals, the first '>' is used, as in FindTagEnd.
    if (at == std::string_view::npos) return FindFirst(from, end);
    end = at + 1;
    return true;
}

bool CDocumentParser::FindFirst(std::size_t from, std::size_t& end) const {
    const std::size_t at = m_Text.find('>', from);
    if (at == std::string_view::npos) return false;
    end = at + 1;
    return true;
}

// Finds where the markup at the cursor ends, using the closer that belongs to its kind, then moves
// past it and lets ClassifyTag read it. DOCTYPE is the exception: ParseDoctype moves the cursor
// itself, past any subset.
CDocumentParser::Head CDocumentParser::ParseTag(Element* node) {
    if (Current() != '<') return Head::Failed;
    const std::size_t from = m_Cursor.index;
    const std::string_view rest = m_Text.substr(from);
    std::size_t end = std::string_view::npos;
    bool found = false;
    if (rest.starts_with("<!DOCTYPE")) {
        if (!ParseDoctype(node)) {
            node->Empty();
            return Head::Failed;
        }
        node->SetEnd(ToPosition(m_Cursor));
        return Head::Complete;
    }
    if (rest.starts_with("<!--")) {
        const std::size_t at = rest.find("-->");
        found = at != std::string_view::npos;
        if (found) end = from + at + 3;
    } else if (rest.starts_with("<![CDATA[")) {
        const std::size_t at = rest.find("]]>");
        found = at != std::string_view::npos;
        if (found) end = from + at + 3;
    } else if (rest.starts_with("<?") || rest.starts_with("<![")) {
        const std::size_t at = rest.find('>');
        found = at != std::string_view::npos;
        if (found) end = from + at + 1;
    } else if (rest.starts_with("<!")) {
        found = FindDeclarationEnd(from, end);
    } else {
        found = FindTagEnd(from, end);
    }
    if (!found) {
        Fail(node, "Could not find terminator. Premature end of data encountered.");
        return Head::Failed;
    }
    const std::string_view tag = m_Text.substr(from, end - from);
    MoveTo(end);
    node->SetEnd(ToPosition(m_Cursor));
    if (!ClassifyTag(node, tag)) {
        node->Empty();
        return Head::Failed;
    }
    switch (node->GetType()) {
    case Element::typeElement:
        // An element name beginning with '/' marks an end tag, which FinishChild matches against
        // the open element.
        if (node->GetName().starts_with('/')) return Head::EndTag;
        return node->IsEmptyElement() ? Head::Complete : Head::Open;
    case Element::typeProcessingInstruction:
        // Only the root's declaration opens, so everything else in the document nests under it.
        if (node->IsRoot()) return Head::Open;
        // Below the root it holds nothing, like an empty-element tag.
        node->SetEmptyElement(true);
        return Head::Complete;
    default: return Head::Complete;
    }
}

// ---------------------------------------------------------------------------
// Tag rules

bool CDocumentParser::ClassifyTag(Element* node, std::string_view tag) {
    // CDATA content is the text between <![CDATA[ and ]]>, and each of its characters is checked
    // for legality.
    if (tag.size() > 9 && tag.starts_with("<![CDATA[")) {
        node->SetType(Element::typeCDATASection);
        if (tag.size() < 12 || !tag.ends_with("]]>")) return Fail(node, "Ill formed CDATA section.");
        const std::string_view content = tag.substr(9, tag.size() - 12);
        for (char c : content) {
            // A wide character without a byte of its own stands for a legal one.
            const bool substituted = m_CharacterSize > 1 && U(c) == kNoByte;
            if (!substituted && !xmlchars::IsLegalCharacter(U(c))) return Fail(node, "Bad CDATA section (Rule 20).");
        }
        node->SetText(std::string(content));
        return true;
    }
    // Any other markup must hold more than just '<' and '>'.
    if (tag.size() <= 2) return Fail(node, "Tag is empty.");
    if (tag.starts_with("<?")) return ParseProcessingInstruction(node, tag);
    if (tag.starts_with("<!")) {
        if (tag.size() - 1 < 3) return Fail(node, "META tag is too short.");
        if (tag.starts_with("<!--")) return ParseComment(node, tag);
        // A short "<![C..." that is not a full CDATA opener is rejected. Longer ones fall through
        // and are kept as metadata text.
        if (tag.starts_with("<![") && (tag[3] == 'C' || tag[3] == 'c')) {
            if (tag.size() <= 8) return Fail(node, "Ill formed CDATA section (Rule 19).");
        }
        if (tag.starts_with("<!ENTITY")) return ParseEntity(node, tag);
        // Other declarations keep only the text between "<!" and ">".
        node->SetType(Element::typeMetaData);
        node->SetText(std::string(tag.substr(2, tag.size() - 3)));
        return true;
    }
    return ParseElementTag(node, tag);
}

// The content between <? and ?> must not be empty. Content starting with xml, in any case, is the
// document declaration and is allowed only on the root. Any other content must start with an ASCII
// letter, a digit, '_' or ':'.
bool CDocumentParser::ParseProcessingInstruction(Element* node, std::string_view tag) {
    node->SetType(Element::typeProcessingInstruction);
    if (tag.size() < 4 || !tag.ends_with("?>"))
        return Fail(node, "Processing instruction is not terminated with ?> (Rule 16)");
    const std::string_view text = tag.substr(2, tag.size() - 4);
    if (text.empty()) return Fail(node, "The processing instruction cannot be empty (Rule 16).");
    node->SetText(std::string(text));
    if (text.size() >= 3 && Lower(text.substr(0, 3)) == "xml") {
        if (!node->IsRoot()) return Fail(node, "There can be only one prolog (Rule 1).");
        return ParseDeclaration(node, text);
    }
    static constexpr std::string_view kFirst = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_:";
    if (kFirst.find(text[0]) == std::string_view::npos)
        return Fail(node, "Illegal first character in processing instruction (Rule 16->5).");
    return true;
}

// In strict mode, the first -- in the content must be the terminator itself. For <!-- a -- b -->,
// the content " a -- b -->" has -- at 3, and 3 + 3 is not its length 11, so it fails. With loose
// comments, only the final --> is required.
bool CDocumentParser::ParseComment(Element* node, std::string_view tag) {
    node->SetType(Element::typeComment);
    const std::string_view content = tag.substr(4);
    if (m_Options & CExtensibleMarkupLanguageDocument::parseLooseComments) {
        if (content.size() < 3 || !content.ends_with("-->"))
            return Fail(node, "Comment is missing the --> terminator (Rule 15).");
        node->SetText(std::string(content.substr(0, content.size() - 3)));
        return true;
    }
    const std::size_t dashes = content.find("--");
    if (dashes == std::string_view::npos) return Fail(node, "Comment is missing the -- terminator (Rule 15).");
    if (dashes + 3 != content.size() || content[dashes + 2] != '>')
        return Fail(node, "Comment contains illegal double dashes (Rule 15).");
    node->SetText(std::string(content.substr(0, dashes)));
    return true;
}

// Splits a start, empty-element or end tag into name and attributes. inner drops the '<' and the
// '>' or "/>": <a/> and <a> both give a, while </a > gives "/a " and its trailing blank is
// trimmed.
bool CDocumentParser::ParseElementTag(Element* node, std::string_view tag) {
    node->SetType(Element::typeElement);
    const bool endTag = tag.starts_with("</");
    const bool emptyElement = !endTag && tag.size() >= 3 && tag.ends_with("/>");
    const std::string_view inner = tag.substr(1, tag.size() - (emptyElement ? 3 : 2));

    if (endTag) {
        // The name follows the "/" at once; blanks may only close the tag.
        std::string_view rest = inner.substr(1);
        while (!rest.empty() && Ws(rest.back())) rest.remove_suffix(1);
        if (rest.empty()) return Fail(node, "EmptyTag.");
        // Anything after a blank in an end tag counts as an attribute. The name is still stored
        // first so that the error can show it.
        std::size_t blank = 0;
        while (blank < rest.size() && !Ws(rest[blank])) ++blank;
        std::string name = "/";
        name.append(rest.substr(0, blank));
        node->SetName(std::move(name));
        if (blank < rest.size()) return Fail(node, "Attributes not allowed in end tag (Rule 42).");
        const std::string& endName = node->GetName();
        for (std::size_t i = 1; i < endName.size(); ++i)
            if (!xmlchars::IsNameCharacter(U(endName[i])))
                return Fail(node, Format("Character %lu of element named \"%s\" is invalid (Rule 999192).",
                                         static_cast<unsigned long>(i), endName.c_str()));
        return true;
    }

    std::size_t nameEnd = 0;
    while (nameEnd < inner.size() && !Ws(inner[nameEnd])) ++nameEnd;
    if (nameEnd == 0) return Fail(node, "EmptyTag.");
    node->SetName(std::string(inner.substr(0, nameEnd)));
    const std::string& name = node->GetName();
    if (!xmlchars::IsNameStart(U(name[0]))) return Fail(node, "First character of element name is not legal (Rule 5).");
    for (std::size_t i = 1; i < name.size(); ++i)
        if (!xmlchars::IsNameCharacter(U(name[i])))
            return Fail(node, Format("Character %lu of element named \"%s\" is invalid (Rule 999192).",
                                     static_cast<unsigned long>(i), name.c_str()));
    // The name ends at the first blank, so the attribute text begins with white space or is empty.
    if (!ParseAttributes(node, inner.substr(nameEnd))) return false;
    node->SetEmptyElement(emptyElement);
    return true;
}

// Reads name="value" pairs in order. Names are split at blanks or '=', and values may use either
// quote but must not be empty. The value is normalised before the '<' check, and a repeated name
// fails even when its value is the same.
bool CDocumentParser::ParseAttributes(Element* node, std::string_view rest) {
    std::unordered_set<std::string> seen;
    std::size_t i = 0;
    const std::size_t n = rest.size();
    for (;;) {
        const std::size_t before = i;
        while (i < n && Ws(rest[i])) ++i;
        if (i >= n) return true;
        // before is 0 only for the first pair, whose leading white space ParseElementTag
        // guarantees. Later pairs need a blank after the previous closing quote, so a="1"b="2"
        // fails.
        if (before != 0 && i == before) return Fail(node, "Not yet documented error 2785.");
        const std::size_t nameStart = i;
        while (i < n && !Ws(rest[i]) && rest[i] != '=') ++i;
        const std::string name(rest.substr(nameStart, i - nameStart));
        if (name.empty()) return Fail(node, "Not yet documented error 2726.");
        if (name.find_first_of("\"'<&") != std::string::npos) return Fail(node, "Not yet documented error 2804.");
        while (i < n && Ws(rest[i])) ++i;
        if (i >= n || rest[i] != '=')
            return Fail(node, "Attribute must have '=' between the name and the value (Rule 41).");
        ++i;
        while (i < n && Ws(rest[i])) ++i;
        if (i >= n || (rest[i] != '"' && rest[i] != '\''))
            return Fail(node, "Attribute values must begin with a \" or a ' (Rule 10).");
        const char quote = rest[i++];
        const std::size_t close = rest.find(quote, i);
        if (close == std::string_view::npos)
            return Fail(node, quote == '"' ? "Attribute missing matching \" (Rule 10)." : "Attribute missing matching ' (Rule 10).");
        if (close == i) return Fail(node, "Empty attribute not allowed (Rule 10).");
        std::string value = Element::NormaliseAttributeValue(std::string(rest.substr(i, close - i)));
        i = close + 1;
        if (!seen.insert(name).second)
            return Fail(node, "Attributes must be unique (Rule 40). An attribute named \"" + name + "\" was repeated.");
        if (value.find('<') != std::string::npos)
            return Fail(node, "Attribute values cannot contain a '<' (Rule 41). Offending attribute is named named \"" +
                                  name + "\"");
        node->AppendAttribute(name, std::move(value));
    }
}
