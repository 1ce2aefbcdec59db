/*
 * Escapes outside text for the formats the desktop files use. Each function builds a new string
 * character by character and leaves its input unchanged.
 */
#include "desktop/DesktopEntryText.h"

#include <string_view>

namespace tervax::shell {

std::string DesktopExecArgument(const std::string& argument)
{
    // An argument that is empty or contains any of these characters is quoted as a whole, so an
    // empty argument comes out as "".
    static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
    std::string out;
    if (quote)
        out += '"';
    for (char c : argument) {
        // '%' is doubled whether quoted or not, so 50% becomes 50%% without quotes.
        if (c == '%') {
            out += "%%";
            continue;
        }
        // Inside quotes only these four characters take a backslash: a b"c becomes "a b\"c".
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            out += '\\';
        out += c;
    }
    if (quote)
        out += '"';
    return out;
}

std::string DesktopValue(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string XmlText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string ShellQuote(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        // Each single quote closes the quoted word, adds an escaped quote and reopens it, so it's
        // becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

}  // namespace tervax::shell
