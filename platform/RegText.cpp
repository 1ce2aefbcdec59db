/*
 * Turns a hive tree of Node into .reg text and back. FormatHive writes the header line, then one
 * bracketed section per key, depth first, with its values below it. ParseHive splits the text into
 * lines, checks the header, and lets each section line choose the node that the value lines after
 * it fill. Both sides use case-folded names as map keys and keep the spelling that was first
 * stored.
 */
#include "platform/RegText.h"

#include <cstdio>
#include <vector>

namespace platform::reg {

namespace {

// ParseHive requires the first non-empty line to equal this exactly, after stripping a UTF-8 byte
// order mark.
const char kHeader[] = "Windows Registry Editor Version 5.00";

// Only C0 controls and DEL count here; bytes of 0x80 and above, such as UTF-8, stay in quoted
// form.
bool NeedsHex(const std::string& text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

// Only backslash and quote are escaped, and ReadQuoted takes any character after a backslash
// literally: C:\x is written as "C:\\x" and read back as C:\x.
std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Writes two lowercase digits per byte with commas between them: "a\n" gives 61,0a. Empty text
// gives an empty list, which ParseHexBytes accepts.
std::string HexBytes(const std::string& bytes)
{
    std::string out;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(bytes[i]));
        if (i)
            out += ',';
        out += buf;
    }
    return out;
}

// Every node gets a section header even with no values, so empty keys survive a round trip. Child
// paths are joined from stored names, in folded-name order.
void FormatNode(const Node& node, const std::string& path, std::string& out)
{
    out += "\n[" + path + "]\n";
    for (const auto& [folded, entry] : node.values) {
        // An empty value name is written as @, the key's default value.
        out += entry.name.empty() ? std::string("@") : Quote(entry.name);
        out += '=';
        if (entry.value.type == RegType::Dword) {
            char buf[16];
            // Always eight digits, and ParseValueData accepts at most eight, so any 32-bit value
            // round-trips.
            std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(entry.value.dword));
            out += buf;
        } else if (NeedsHex(entry.value.text)) {
            // Control characters (a newline in a path, say) cannot stand in a
            // quoted line; the raw bytes keep the text exact.
            out += "hex(1):" + HexBytes(entry.value.text);
        } else {
            out += Quote(entry.value.text);
        }
        out += '\n';
    }
    for (const auto& [folded, child] : node.children)
        FormatNode(*child, path + "\\" + child->name, out);
}

// Reads a quoted text starting at line[pos] == '"'; pos ends after the
// closing quote.
bool ReadQuoted(const std::string& line, size_t& pos, std::string& out)
{
    if (pos >= line.size() || line[pos] != '"')
        return false;
    out.clear();
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '\\') {
            // A backslash as the line's last character leaves the text unterminated.
            if (++pos >= line.size())
                return false;
            out += line[pos];
        } else if (c == '"') {
            ++pos;
            return true;
        } else {
            out += c;
        }
    }
    return false;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Exactly two digits per byte, single commas between them, no trailing comma and no spaces:
// "61,0a" passes, while "61," fails the length check on its second pass.
bool ParseHexBytes(const std::string& text, std::string& out)
{
    out.clear();
    if (text.empty())
        return true;
    size_t pos = 0;
    for (;;) {
        if (pos + 2 > text.size())
            return false;
        int hi = HexDigit(text[pos]), lo = HexDigit(text[pos + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
        pos += 2;
        if (pos == text.size())
            return true;
        if (text[pos] != ',')
            return false;
        ++pos;
    }
}

bool ParseValueData(const std::string& data, RegValue& value)
{
    if (!data.empty() && data[0] == '"') {
        size_t pos = 0;
        value.type = RegType::String;
        // Text after the closing quote makes the line invalid.
        return ReadQuoted(data, pos, value.text) && pos == data.size();
    }
    if (data.rfind("dword:", 0) == 0) {
        std::string digits = data.substr(6);
        // Eight digits at most keeps v * 16 from overflowing 32 bits.
        if (digits.empty() || digits.size() > 8)
            return false;
        std::uint32_t v = 0;
        for (char c : digits) {
            int d = HexDigit(c);
            if (d < 0)
                return false;
            v = v * 16 + static_cast<std::uint32_t>(d);
        }
        value.type = RegType::Dword;
        value.dword = v;
        return true;
    }
    if (data.rfind("hex(1):", 0) == 0) {
        value.type = RegType::String;
        return ParseHexBytes(data.substr(7), value.text);
    }
    return false;
}

Node* EnsureChild(Node& parent, const std::string& name)
{
    // The key is the folded name, so [A\B] and [a\b] reach one node, which keeps the spelling seen
    // first.
    auto& slot = parent.children[FoldName(name)];
    if (!slot) {
        slot = std::make_unique<Node>();
        slot->name = name;
    }
    return slot.get();
}

Node* EnsurePath(Node& root, const std::string& path)
{
    Node* node = &root;
    size_t start = 0;
    // The <= makes a trailing backslash produce an empty last component; that, a doubled backslash
    // or an empty path all return null.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        if (end == start)
            return nullptr;  // empty component: not a path we write
        node = EnsureChild(*node, path.substr(start, end - start));
        start = end + 1;
    }
    return node;
}

}  // namespace

// Only ASCII A to Z are lowered; every other byte is left as is.
std::string FoldName(const std::string& name)
{
    std::string out = name;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

const char* HiveRootName(Hive hive)
{
    switch (hive) {
    case Hive::CurrentUser: return "HKEY_CURRENT_USER";
    case Hive::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case Hive::ClassesRoot: return "HKEY_CLASSES_ROOT";
    }
    return "HKEY_CURRENT_USER";
}

std::string FormatHive(const Node& root, Hive hive)
{
    std::string out = std::string(kHeader) + "\n";
    const std::string rootName = HiveRootName(hive);
    // The copy holds only the values, so the root's children are written by the loop below whether
    // or not the root has values.
    if (!root.values.empty()) {
        // Values of the hive root itself: a section naming the hive alone.
        Node bare;
        for (const auto& [folded, entry] : root.values)
            bare.values.emplace(folded, entry);
        FormatNode(bare, rootName, out);
    }
    for (const auto& [folded, child] : root.children)
        FormatNode(*child, rootName + "\\" + child->name, out);
    return out;
}

bool ParseHive(const std::string& text, Hive hive, Node& root)
{
    // Cleared first, and filled only at the end from `parsed`, so any false return leaves the tree
    // empty.
    root.values.clear();
    root.children.clear();
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    size_t i = 0;
    while (i < lines.size() && lines[i].empty())
        ++i;
    if (i == lines.size())
        return false;
    std::string header = lines[i++];
    if (header.rfind("\xEF\xBB\xBF", 0) == 0)
        header.erase(0, 3);
    if (header != kHeader)
        return false;

    const std::string rootName = HiveRootName(hive);
    Node parsed;
    Node* current = nullptr;
    for (; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            if (line.back() != ']')
                return false;
            std::string path = line.substr(1, line.size() - 2);
            // Compared folded. For CurrentUser, [hkey_current_user\Software\X] leads to
            // EnsurePath(parsed, "Software\X"); a section of another hive fails the parse.
            if (FoldName(path) == FoldName(rootName)) {
                current = &parsed;
            } else if (FoldName(path.substr(0, rootName.size() + 1)) == FoldName(rootName) + "\\") {
                current = EnsurePath(parsed, path.substr(rootName.size() + 1));
                if (!current)
                    return false;
            } else {
                return false;
            }
            continue;
        }
        // A value line before any section is rejected.
        if (!current)
            return false;
        std::string name;
        size_t pos = 0;
        if (line[0] == '@') {
            pos = 1;
        } else if (!ReadQuoted(line, pos, name)) {
            return false;
        }
        if (pos >= line.size() || line[pos] != '=')
            return false;
        RegValue value;
        if (!ParseValueData(line.substr(pos + 1), value))
            return false;
        // A repeated name replaces the earlier entry along with its spelling.
        current->values[FoldName(name)] = NamedValue{name, value};
    }
    root.values = std::move(parsed.values);
    root.children = std::move(parsed.children);
    return true;
}

}  // namespace platform::reg
