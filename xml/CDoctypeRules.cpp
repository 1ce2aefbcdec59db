// Document type declarations, their internal subset, and entity
// declarations.
#include <cctype>
#include <string>

#include "xml/CDocumentParser.h"
#include "xml/XmlCharacters.h"
#include "xml/XmlText.h"

namespace {

using xmltext::SkipWhiteSpace;
using xmltext::U;
using xmltext::Ws;

// Groups the three messages ReadLiteral can report: no character left, an opening character that
// is not a quote, and no matching closing quote. ParseEntity passes blanks here because it
// replaces the error with its own text.
struct LiteralMessages {
    const char* noRoom;
    const char* notQuoted;
    const char* mismatched;
};

// Reads a quoted literal at text[i] and returns it with its quotes.
bool ReadLiteral(std::string_view text, std::size_t& i, const LiteralMessages& messages, bool pubid,
                 std::string& literal, std::string& error) {
    if (i >= text.size()) {
        error = messages.noRoom;
        return false;
    }
    const char quote = text[i];
    if (quote != '"' && quote != '\'') {
        error = messages.notQuoted;
        return false;
    }
    // The literal ends at the next quote of the same kind, with no escapes. For text "abc" x with
    // i at 0, close is 4, the literal is "abc" with its quotes, and i becomes 5.
    const std::size_t close = text.find(quote, i + 1);
    if (close == std::string_view::npos) {
        error = messages.mismatched;
        return false;
    }
    // For a public identifier, every character between the quotes is checked. The first illegal
    // one fails the whole literal and leaves i where it was, because i is only moved on success.
    if (pubid) {
        for (std::size_t k = i + 1; k < close; ++k)
            if (!xmlchars::IsPubidCharacter(U(text[k]))) {
                error = "Illegal PubidChar (Rule 13).";
                return false;
            }
    }
    literal = std::string(text.substr(i, close - i + 1));
    i = close + 1;
    return true;
}

// Where a declaration of the internal subset ends (one past its '>').
bool FindChildEnd(std::string_view text, std::size_t from, std::size_t& end, bool& quoteOpen) {
    // quoteOpen is reset first so callers can read it after every return, not only after an
    // unclosed quote.
    quoteOpen = false;
    std::string_view rest = text.substr(from);
    std::size_t at = std::string_view::npos;
    // Comments and processing instructions end at their own closers, not at the first '>'. For
    // rest "<!-- x -->", "-->" is found at 7 and at becomes 9, the index of its '>', so end is
    // from + 10.
    if (rest.starts_with("<!--")) {
        at = rest.find("-->", 4);
        if (at != std::string_view::npos) at += 2;
    } else if (rest.starts_with("<?")) {
        at = rest.find("?>", 2);
        if (at != std::string_view::npos) at += 1;
    } else {
        bool unclosed = false;
        // Other declarations end at the first '>' outside quotes, searching from just past the
        // '<'.
        at = xmltext::FindUnquoted(rest, 1, '>', &unclosed);
        if (at == std::string_view::npos && unclosed) {
            // An unclosed quote: the first '>' ends the declaration and the
            // declaration's own rules report the quote.
            at = rest.find('>', 1);
            // quoteOpen is set only when no '>' remains at all, so the caller can report the quote
            // rather than a missing '>'.
            quoteOpen = at == std::string_view::npos;
        }
    }
    if (at == std::string_view::npos) return false;
    // end is an index into text, one past '>', and ParseSubset resumes its walk from there.
    end = from + at + 1;
    return true;
}

bool ReadName(std::string_view text, std::size_t& i, std::string& name) {
    // On failure i is left unchanged. The name runs to the first non-name character, which may be
    // the end of text.
    if (i >= text.size() || !xmlchars::IsNameStart(U(text[i]))) return false;
    const std::size_t start = i;
    while (i < text.size() && xmlchars::IsNameCharacter(U(text[i]))) ++i;
    name = std::string(text.substr(start, i - start));
    return true;
}

}  // namespace

// Reads from the cursor sitting on "<!DOCTYPE" and, on success, leaves the cursor one past the
// closing '>'. Only the name, the external identifier and a '[' marker go into the node text. For
// <!DOCTYPE a SYSTEM "b.dtd" [...]> the text is DOCTYPE a SYSTEM "b.dtd" [ and the subset's
// declarations become child nodes.
bool CDocumentParser::ParseDoctype(Element* node) {
    node->SetType(Element::typeMetaData);
    const std::string_view text = m_Text;
    std::size_t j = m_Cursor.index + 9;  // past "<!DOCTYPE"
    std::string error;
    // Moves the cursor to j before recording the error, so the error's end position is the
    // offending character rather than the start of the DOCTYPE.
    auto fail = [&](const std::string& message) {
        MoveTo(j);
        return Fail(node, message);
    };

    if (j >= text.size()) return fail("DOCTYPE Section, not enough room to parse Name (Rule 28).");
    // At least one white-space character must separate DOCTYPE from the name.
    if (!Ws(text[j])) return fail("Impossible character in DOCTYPE declaration (Rule 28).");
    SkipWhiteSpace(text, j);
    if (j >= text.size()) return fail("DOCTYPE Section, not enough room to parse Name (Rule 28).");
    std::string name;
    if (!ReadName(text, j, name)) return fail("DOCTYPE Section, illegal first character of Name (Rule 5).");
    if (j >= text.size()) return fail("No more room (Rule 28).");
    // A quote straight after the name gets its own message. Any other character that is not white
    // space, '[' or '>' counts as a bad name character.
    if (text[j] == '"' || text[j] == '\'') return fail("Illegal DOCTYPE name terminator (Rule 28).");
    if (!Ws(text[j]) && text[j] != '[' && text[j] != '>') return fail("Illegal DOCTYPE name character (Rule 28).");
    std::string content = "DOCTYPE " + name;
    SkipWhiteSpace(text, j);
    if (j >= text.size()) return fail("No more room (Rule 28).");

    // Anything other than '[' or '>' after the name must be an external identifier. Its keyword is
    // compared as exactly six characters, case-sensitively.
    if (text[j] != '[' && text[j] != '>') {
        if (text.size() - j < 6) return fail("No more room to parse SYSTEM or PUBLIC (Rule 75).");
        const std::string_view keyword = text.substr(j, 6);
        if (keyword == "SYSTEM") {
            j += 6;
            SkipWhiteSpace(text, j);
            std::string system;
            // The system literal is kept as is, quotes included, with no character check.
            if (!ReadLiteral(text, j,
                             {"Not enough room to quote a string (Rule 11).", "String not properly quoted (Rule 11).",
                              "Mismatched quotes (Rule 11)."},
                             false, system, error))
                return fail(error);
            content += " SYSTEM " + system;
        } else if (keyword == "PUBLIC") {
            j += 6;
            SkipWhiteSpace(text, j);
            std::string pubid, system;
            // PUBLIC needs a public identifier checked against PubidChar, followed by a system
            // literal. Both are stored with their quotes.
            if (!ReadLiteral(text, j,
                             {"Not enough room to quote a string (Rule 11).", "String not properly quoted (Rule 11).",
                              "Mismatched quotes (Rule 11)."},
                             true, pubid, error))
                return fail(error);
            SkipWhiteSpace(text, j);
            if (!ReadLiteral(text, j,
                             {"No more room to quote a string (Rule 11).",
                              "PUBLIC SystemLiteral not properly quoted (Rule 11).",
                              "PUBLIS SystemLiteral not properly quoted (Rule 11)."},
                             false, system, error))
                return fail(error);
            content += " PUBLIC " + pubid + " " + system;
        } else {
            return fail("DOCTYPE ExternalID is not SYSTEM or PUBLIC (Rule 75).");
        }
        SkipWhiteSpace(text, j);
        if (j >= text.size()) return fail("No more room (Rule 28).");
        // After the external identifier only the subset or the closing '>' may follow.
        if (text[j] != '[' && text[j] != '>') return fail("Illegal character at contiuation point (Rule 28).");
    }

    if (text[j] == '[') {
        content += " [";
        ++j;
        std::size_t used = 0;
        // ParseSubset gets the text after '['. On success it sets used to the index, within that
        // text, of the ']' that ends the subset. On failure it has already recorded the error, so
        // only the cursor is moved here.
        if (!ParseSubset(node, text.substr(j), false, used)) {
            j += used;
            MoveTo(j);
            return false;
        }
        // Example: with '[' at 20, the subset view starts at 21. If used is 10, the ']' sits at
        // 31, so j becomes 32.
        j += used + 1;  // past ']'
        SkipWhiteSpace(text, j);
        if (j >= text.size()) return fail("No room after closing ] (Rule 28).");
        if (text[j] != '>') return fail("Missing closing > (Rule 28).");
    }
    // Both paths reach here with j on the closing '>'.
    ++j;  // past '>'
    node->SetText(content);
    MoveTo(j);
    return true;
}

// Walks the declarations of the internal subset (expanded false) or of a parameter entity's
// replacement text (expanded true). In the subset, a ']' ends the walk with used set to its index,
// and running out of text is an error. In replacement text the reverse holds, and every error is
// reported with one generic message. Replacement text may not hold a further '%' reference, so
// expansion goes only one level deep.
bool CDocumentParser::ParseSubset(Element* node, std::string_view subset, bool expanded, std::size_t& used) {
    std::size_t i = 0;
    auto fail = [&](const std::string& message) {
        used = i;
        return Fail(node, expanded ? std::string("Can't parse tricky element (Rule 69).") : message);
    };
    for (;;) {
        SkipWhiteSpace(subset, i);
        if (i >= subset.size()) {
            if (expanded) {
                used = i;
                return true;
            }
            return fail("No room after continuation point (Rule 28).");
        }
        const char c = subset[i];
        if (c == ']') {
            if (expanded) return fail("Can't parse tricky element (Rule 69).");
            used = i;
            return true;
        }
        if (c == '%') {
            if (expanded) {
                used = i;
                return Fail(node, "Can't resolve embedded DOCTYPE PEReference (Rule 69).");
            }
            // The reference runs from '%' to the first ';' and is looked up whole, for example %p;
            // with both marks included.
            const std::size_t semicolon = subset.find(';', i);
            if (semicolon == std::string_view::npos)
                return fail("DOCTYPE PEReference is missing terminating semi-colon (Rule 69).");
            const std::string reference(subset.substr(i, semicolon - i + 1));
            std::string replacement;
            if (!m_Document.GetEntities().Resolve(reference, replacement))
                return fail("Can't resolve DOCTYPE PEReference (Rule 69).");
            // Every expansion counts against a budget, so that repeated
            // references cannot make the work grow without bound.
            if (replacement.size() > m_ExpansionBudget) return fail("Can't parse tricky element (Rule 69).");
            // The budget is shared by the whole parse and is never restored. With 5,000 left, a
            // 1,200-byte replacement leaves 3,800, and a later 4,000-byte replacement then fails.
            m_ExpansionBudget -= replacement.size();
            std::size_t inner = 0;
            // The replacement is parsed in place of the reference, and the walk then resumes after
            // its ';'.
            if (!ParseSubset(node, replacement, true, inner)) {
                used = i;
                return false;
            }
            i = semicolon + 1;
            continue;
        }
        if (c != '<') return fail("Ill-formed DOCTYPE child, missing < (Rule 29).");
        std::size_t end = 0;
        bool quoteOpen = false;
        // FindChildEnd works on the whole subset view, so end is an index into it and the next
        // declaration starts there.
        if (!FindChildEnd(subset, i, end, quoteOpen))
            return fail(quoteOpen ? "No more room to parse a quoted string (Rule 11)."
                                  : "Ill-formed DOCTYPE child, missing terminating > (Rule 28).");
        if (!ParseSubsetChild(node, subset.substr(i, end - i))) {
            used = i;
            return false;
        }
        i = end;
    }
}

// Creates one metadata child per declaration and lets the declaration's own rules refine its type.
// The child's positions are the parent's beginning and the cursor as it stands, which during a
// DOCTYPE is still at the DOCTYPE's start. Declarations kept only as text lose "<!" and ">", so
// <!ELEMENT a ANY> gives ELEMENT a ANY.
bool CDocumentParser::ParseSubsetChild(Element* parent, std::string_view declaration) {
    Element* child = Element::CreateChild(parent, Element::typeMetaData);
    if (child == nullptr) return Fail(parent, "Ran out of memory allocating for a tricky element.");
    child->SetBeginning(parent->GetBeginning());
    child->SetEnd(ToPosition(m_Cursor));
    bool ok = true;
    if (declaration.starts_with("<!--")) {
        ok = ParseComment(child, declaration);
    } else if (declaration.starts_with("<?")) {
        ok = ParseProcessingInstruction(child, declaration);
    } else if (declaration.starts_with("<!DOCTYPE") || !declaration.starts_with("<!") || declaration.size() < 4) {
        ok = Fail(parent, "Error 2490 (Rule 28).");
    } else if (declaration.starts_with("<!ENTITY")) {
        ok = ParseEntity(child, declaration);
    } else {
        child->SetText(std::string(declaration.substr(2, declaration.size() - 3)));
    }
    // A failing child is removed, so the parent keeps only complete declarations. A successful one
    // is announced to the document like any other finished node.
    if (!ok) {
        parent->DeleteChild(child);
        return false;
    }
    m_Document.OnElementComplete(child);
    return true;
}

// Replaces each well-formed character reference, decimal &#65; or hexadecimal &#x41; (lowercase x
// only), with one byte holding the low eight bits of its code; both examples give A. A reference
// with no digits or no closing ';' is copied through unchanged. Returns false, leaving value
// untouched, when a terminated reference names an illegal character.
bool CDocumentParser::ExpandCharacterReferences(std::string& value) const {
    std::string result;
    std::size_t i = 0;
    while (i < value.size()) {
        if (value.compare(i, 2, "&#") == 0) {
            std::size_t k = i + 2;
            const bool hex = k < value.size() && value[k] == 'x';
            if (hex) ++k;
            const std::size_t digitsStart = k;
            std::uint64_t code = 0;
            bool big = false;
            while (k < value.size() && (hex ? std::isxdigit(U(value[k])) != 0 : xmlchars::IsDigit(U(value[k])))) {
                const char d = value[k];
                // Hex letters are folded to lower case by setting bit 0x20, so 'F' and 'f' both
                // give 15.
                const unsigned v = xmlchars::IsDigit(U(d)) ? unsigned(d - '0') : unsigned((d | 0x20) - 'a' + 10);
                code = code * (hex ? 16 : 10) + v;
                if (code > 0x10FFFF) big = true;
                if (big) code = 0x110000;  // stays out of range without overflowing
                ++k;
            }
            if (k > digitsStart && k < value.size() && value[k] == ';') {
                if (!xmlchars::IsLegalCharacter(code)) return false;
                result += static_cast<char>(code & 0xFF);
                i = k + 1;
                continue;
            }
        }
        result += value[i++];
    }
    value = std::move(result);
    return true;
}

// Checks one <!ENTITY ...> declaration and records it. An internal value has its character
// references expanded and goes into the document's entity table under &name; or %name;. An
// external entity is only remembered by its reference. For <!ENTITY a 'b'>, the body is " a 'b'",
// the key is &a; and the value is b.
bool CDocumentParser::ParseEntity(Element* node, std::string_view tag) {
    node->SetType(Element::typeMetaData);
    const std::string_view body = tag.substr(8, tag.size() - 9);  // between "<!ENTITY" and '>'
    std::size_t i = 0;
    std::string error;
    auto fail = [&](const std::string& message) { return Fail(node, message); };

    // The keyword must be followed by white space. A '%' then marks a parameter entity and needs
    // white space of its own.
    if (body.empty() || !Ws(body[0])) return fail("Ill formed ENTITY section (Rule 71).");
    SkipWhiteSpace(body, i);
    bool parameter = false;
    if (i < body.size() && body[i] == '%') {
        parameter = true;
        ++i;
        if (i >= body.size() || !Ws(body[i])) return fail("Ill formed ENTITY section[2] (Rule 71).");
        SkipWhiteSpace(body, i);
    }
    std::string name;
    if (!ReadName(body, i, name)) return fail("Ill formed ENTITY section[2] (Rule 71).");
    if (i >= body.size() || !Ws(body[i])) return fail("Ill formed ENTITY section[4] (Rule 71).");
    SkipWhiteSpace(body, i);
    if (i >= body.size()) return fail("Ill formed ENTITY section[4] (Rule 71).");

    std::string value;
    bool external = false;
    const char c = body[i];
    // A quoted value takes everything up to the next matching quote, with no escapes, and nothing
    // but white space may follow it.
    if (c == '"' || c == '\'') {
        const std::size_t close = body.find(c, i + 1);
        if (close == std::string_view::npos)
            return fail(c == '"' ? "ENTITY value missing closing double quote (Rule 9)."
                                 : "ENTITY value missing closing single quote (Rule 9).");
        value = std::string(body.substr(i + 1, close - i - 1));
        i = close + 1;
        SkipWhiteSpace(body, i);
        if (i < body.size()) return fail("Ill formed ENTITY section[4] (Rule 71).");
    } else if (body.substr(i, 6) == "SYSTEM") {
        i += 6;
        if (i >= body.size() || !Ws(body[i])) return fail("Ill formed ENTITY section (Rule 75).");
        SkipWhiteSpace(body, i);
        std::string literal;
        if (!ReadLiteral(body, i, {"", "", ""}, false, literal, error))
            return fail("Ill formed ENTITY section[2] (Rule 75).");
        external = true;
    } else if (body.substr(i, 6) == "PUBLIC") {
        i += 6;
        std::string pubid, system;
        if (i >= body.size() || !Ws(body[i])) return fail("Ill formed ENTITY (PUBLIC) section (Rule 75).");
        SkipWhiteSpace(body, i);
        if (!ReadLiteral(body, i, {"", "", ""}, true, pubid, error))
            return fail("Ill formed ENTITY (PUBLIC) section (Rule 75).");
        SkipWhiteSpace(body, i);
        if (!ReadLiteral(body, i, {"", "", ""}, false, system, error))
            return fail("Ill formed ENTITY (PUBLIC) section[2] (Rule 75).");
        external = true;
    } else {
        return fail("Ill formed ENTITY section (Rule 71).");
    }
    if (external) {
        SkipWhiteSpace(body, i);
        if (i < body.size()) {
            // Only an unparsed general entity may name a notation.
            std::string notation;
            // The notation name is checked for form but not stored.
            if (parameter || body.substr(i, 5) != "NDATA") return fail("Ill formed ENTITY section[2] (Rule 75).");
            i += 5;
            if (i >= body.size() || !Ws(body[i])) return fail("Ill formed ENTITY section[2] (Rule 75).");
            SkipWhiteSpace(body, i);
            if (!ReadName(body, i, notation)) return fail("Ill formed ENTITY section[2] (Rule 75).");
            SkipWhiteSpace(body, i);
            if (i < body.size()) return fail("Ill formed ENTITY section[2] (Rule 75).");
        }
    }

    const std::string reference = std::string(parameter ? "%" : "&") + name + ";";
    CExtensibleMarkupLanguageEntities& entities = m_Document.GetEntities();
    // A predefined name may be declared again only when the parse option allows it.
    if (!(m_Options & CExtensibleMarkupLanguageDocument::parseAllowRedeclaredPredefinedEntities) &&
        entities.IsPredefined(reference))
        return fail("Internal error adding ENTITY");
    if (external) {
        // Never fetched: references to it are reported, not resolved.
        m_ExternalEntities.insert(reference);
    } else if (!ExpandCharacterReferences(value) || !entities.Add(reference, value)) {
        return fail("Internal error adding ENTITY");
    }
    // Node text drops "<!" and ">", for example ENTITY a 'b'.
    node->SetText(std::string(tag.substr(2, tag.size() - 3)));
    return true;
}
