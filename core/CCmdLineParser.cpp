#include "core/CCmdLineParser.h"

CCmdLineParser::CCmdLineParser(const std::string& commandLine, bool caseSensitive)
    : m_commandLine(commandLine), m_caseSensitive(caseSensitive)
{
    Parse();
}

bool CCmdLineParser::HasKey(const std::string& key) const
{
    return m_keys.count(Fold(key)) != 0;
}

std::optional<std::string> CCmdLineParser::GetValue(const std::string& key) const
{
    auto it = m_keys.find(Fold(key));
    if (it == m_keys.end())
        return std::nullopt;
    return it->second;
}

std::string CCmdLineParser::Fold(const std::string& key) const
{
    if (m_caseSensitive)
        return key;
    std::string out = key;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

void CCmdLineParser::Add(const std::string& key, const std::string& value)
{
    if (key.empty())
        return;
    m_keys.emplace(Fold(key), value);  // emplace keeps the first occurrence
    m_all.emplace_back(Fold(key), value);
}

std::vector<std::string> CCmdLineParser::GetValues(const std::string& key) const
{
    std::vector<std::string> values;
    const std::string folded = Fold(key);
    for (const auto& [k, v] : m_all)
        if (k == folded)
            values.push_back(v);
    return values;
}

void CCmdLineParser::Parse()
{
    m_keys.clear();
    m_all.clear();
    const std::string& text = m_commandLine;
    if (text.empty())
        return;

    std::string::size_type pos = 0;
    // A program path in double quotes at the start is the program, not a
    // switch: every path here holds '/' (and may hold '-'), which would
    // otherwise start a key and swallow a "-path:" that follows the closing
    // quote without a blank.
    if (text[0] == '"') {
        std::string::size_type close = text.find('"', 1);
        if (close != std::string::npos)
            pos = close + 1;
    }

    for (;;) {
        std::string::size_type dash = text.find_first_of("-/", pos);
        if (dash == std::string::npos)
            return;
        const std::string::size_type start = dash + 1;
        if (start >= text.size())
            return;
        const std::string::size_type sep = text.find_first_of(" :", start);
        if (sep == std::string::npos) {
            Add(text.substr(start), std::string());
            return;
        }
        const std::string key = text.substr(start, sep - start);
        if (text[sep] == ' ' || sep + 1 == text.size()) {
            Add(key, std::string());
            pos = sep + 1;
            continue;
        }
        // "key:value": a value in double quotes runs to the next quote, any
        // other to the next blank.
        std::string::size_type valueStart = sep + 1;
        std::string::size_type end;
        if (text[valueStart] == '"') {
            ++valueStart;
            end = text.find('"', valueStart);
        } else {
            end = text.find(' ', valueStart);
        }
        if (end == std::string::npos) {
            Add(key, text.substr(valueStart));
            return;
        }
        Add(key, text.substr(valueStart, end - valueStart));
        pos = end + 1;
    }
}
