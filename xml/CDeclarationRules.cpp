// The XML declaration: version, then optional encoding and standalone.
#include "xml/CDocumentParser.h"
#include "xml/XmlCharacters.h"
#include "xml/XmlText.h"

namespace {

using xmltext::Format;
using xmltext::Lower;
using xmltext::Ws;

// Messages of one pseudo-attribute's "= 'value'" part.
struct ValueMessages {
    // One message per failure in ReadValue, in the order it checks them.
    const char* missingEquals;
    const char* missingValue;
    const char* badDelimiter;
    const char* missingMatch;
    const char* empty;
};

// Reads `= "value"` from text[i]; on failure `error` names the fault.
bool ReadValue(std::string_view text, std::size_t& i, const ValueMessages& messages, std::string& value,
               std::string& error) {
    // White space is allowed on both sides of '='. The value runs to the next matching quote with
    // no escape, e.g. = 'a"b' gives a"b and leaves i just past the closing quote.
    xmltext::SkipWhiteSpace(text, i);
    if (i >= text.size() || text[i] != '=') {
        error = messages.missingEquals;
        return false;
    }
    ++i;
    xmltext::SkipWhiteSpace(text, i);
    if (i >= text.size()) {
        error = messages.missingValue;
        return false;
    }
    const char quote = text[i];
    if (quote != '"' && quote != '\'') {
        error = messages.badDelimiter;
        return false;
    }
    const std::size_t close = text.find(quote, i + 1);
    if (close == std::string_view::npos) {
        error = messages.missingMatch;
        return false;
    }
    value = std::string(text.substr(i + 1, close - i - 1));
    i = close + 1;
    // An empty value has its own message, the last of the set.
    if (value.empty()) {
        error = messages.empty;
        return false;
    }
    return true;
}

bool IsTruncated(std::string_view rest, std::string_view keyword) {
    // True only for a strict prefix: "vers" against "version" is truncated, but "vx" and "version"
    // are not.
    return rest.size() < keyword.size() && keyword.starts_with(rest);
}

}  // namespace

bool CDocumentParser::ParseDeclaration(Element* node, std::string_view text) {
    std::string error;
    auto fail = [&](const std::string& message) { return Fail(node, message); };

    // With the mixed-case option, the first three characters are not checked here.
    if (text.substr(0, 3) != "xml" && !(m_Options & CExtensibleMarkupLanguageDocument::parseAcceptMixedCaseDeclaration))
        return fail("The xml declaration must be lower case (Rule 23).");
    std::size_t i = 3;
    // A bare "xml" fails here, and at least one white-space character must follow it.
    if (i >= text.size()) return fail("Not enough room left to parse (Rule 23).");
    if (!Ws(text[i])) return fail("Missing VersionInfo data (Rule 23).");
    xmltext::SkipWhiteSpace(text, i);
    if (i >= text.size()) return fail("Not enough room left to parse (Rule 23).");

    // VersionInfo
    std::string_view rest = text.substr(i);
    // With fewer than 7 characters left, a prefix of "version" in any case reports truncation and
    // anything else reports missing data.
    if (rest.size() < 7)
        return fail(IsTruncated(Lower(rest), "version") ? "Truncated VersionInfo (Rule 24)."
                                                        : "Missing VersionInfo data (Rule 23).");
    const std::string_view keyword = rest.substr(0, 7);
    // The case-blind comparison comes first, so "VERSION" reports a case fault rather than missing
    // data.
    if (Lower(keyword) != "version") return fail("Missing VersionInfo data (Rule 23).");
    if (keyword != "version") return fail("The VersionInfo must be lower case (Rule 23).");
    i += 7;
    std::string version;
    if (!ReadValue(text, i,
                   {"Ill-formed VersionInfo missing = character (Rule 24).",
                    "Ill-formed VersionInfo, missing VersionNum (Rule 24).",
                    "Illegal VersionNum delimiter, must be a single or double quote (Rule 24).",
                    "VersionNum missing matching delimiter (Rule 24).", "Empty VersionNum not allowed (Rule 26)."},
                   version, error))
        return fail(error);
    static constexpr std::string_view kVersionCharacters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.:";
    // The reported position counts from 0 within the value, e.g. "1 0" fails at character 1,
    // decimal 32.
    for (std::size_t k = 0; k < version.size(); ++k)
        if (kVersionCharacters.find(version[k]) == std::string_view::npos)
            return fail(Format("Character %d (decimal %d) of the \"version\" attribute is illegal (Rule 26).",
                               static_cast<int>(k), static_cast<int>(static_cast<unsigned char>(version[k]))));
    // Both the document and the declaration node record each accepted value.
    m_Document.SetVersion(version);
    node->AppendAttribute("version", version);

    // EncodingDecl
    xmltext::SkipWhiteSpace(text, i);
    // A version with nothing after it is a complete declaration.
    if (i >= text.size()) return true;
    rest = text.substr(i);
    // The keyword match is case-sensitive, so "Encoding" is not read as an encoding and ends as
    // extra characters.
    if (rest.starts_with("encoding")) {
        i += 8;
        std::string encoding;
        if (!ReadValue(text, i,
                       {"Ill-formed EncodingDecl missing = character (Rule 80).",
                        "Ill-formed EncodingDecl, missing EncName (Rule 80).",
                        "Illegal EncName delimiter, must be a single or double quote (Rule 80).",
                        "EncName missing matching delimiter (Rule 80).", "Empty EncName not allowed (Rule 81)."},
                       encoding, error))
            return fail(error);
        // The first character must be a letter; later ones may also be digits, '.', '_' or '-',
        // e.g. "UTF-8" passes and "8bit" fails.
        if (!xmlchars::IsAsciiLetter(static_cast<unsigned char>(encoding[0])))
            return fail("Illegal first character in EncName (Rule 81).");
        static constexpr std::string_view kEncodingCharacters =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";
        for (std::size_t k = 1; k < encoding.size(); ++k)
            if (kEncodingCharacters.find(encoding[k]) == std::string_view::npos)
                return fail(Format("Character %d is illegal in EncName of \"%s\" (Rule 81).", static_cast<int>(k),
                                   encoding.c_str()));
        m_Document.SetEncoding(encoding);
        node->AppendAttribute("encoding", encoding);
        xmltext::SkipWhiteSpace(text, i);
        if (i >= text.size()) return true;
        // rest is refreshed so the SDDecl check sees what follows the encoding; without an
        // encoding it still holds the text after the version.
        rest = text.substr(i);
    } else if (IsTruncated(rest, "encoding")) {
        return fail("Truncated EncodingDecl (Rule 80).");
    }

    // SDDecl
    if (rest.starts_with("standalone")) {
        i += 10;
        // The text may not end right after the keyword; at least the '=' must follow.
        if (i >= text.size()) return fail("Not enough room left to parse SDDecl (Rule 32).");
        std::string standalone;
        if (!ReadValue(text, i,
                       {"Ill-formed SDDecl missing = character (Rule 32).", "Ill-formed SDDecl, missing data (Rule 32).",
                        "Illegal SDDecl delimiter, must be a single or double quote (Rule 32).",
                        "SDDecl missing matching delimiter (Rule 32).", "Empty SDDecl not allowed (Rule 32)."},
                       standalone, error))
            return fail(error);
        // Only the exact lower-case words are accepted.
        if (standalone != "yes" && standalone != "no")
            return fail("Illegal value for SDDecl, it must me lower case \"yes\" or \"no\" (Rule 32).");
        m_Document.SetStandalone(standalone == "yes");
        node->AppendAttribute("standalone", standalone);
        xmltext::SkipWhiteSpace(text, i);
        if (i >= text.size()) return true;
    } else if (IsTruncated(rest, "standalone")) {
        return fail("Truncated SDDecl (Rule 32).");
    }
    // Reached when text remains that is neither a further pseudo-attribute nor white space, such
    // as anything after standalone or a stray word after the version.
    return fail("Extra characters after SDDecl (Rule 23).");
}
