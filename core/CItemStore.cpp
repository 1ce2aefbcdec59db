/*
 * Turns the list of protected items into XML bytes and back, and moves those bytes to and from a
 * file. Save builds one FILES element with a FILE child per entry and hands the bytes to
 * platform::AtomicReplaceFile with mode 0600. Load reads the whole file and passes it to Parse,
 * which keeps only the FILE children that carry both PATH and LOCK. Any failure on the reading
 * side gives an empty list rather than an error.
 */
#include "core/CItemStore.h"

#include "platform/FileUtil.h"
#include "xml/Xml.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace app {

namespace {

// Escapes the characters that would end or change a double-quoted attribute value, and writes tabs
// and line breaks as character references. '>' and apostrophes pass through unchanged.
std::string EscapeAttribute(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        case '\t': out += "&#9;"; break;
        default: out += c; break;
        }
    }
    return out;
}

}  // namespace

std::string CItemStore::Build(const std::vector<Entry>& entries)
{
    CExtensibleMarkupLanguageDocument doc;
    auto* files = CExtensibleMarkupLanguageElement::CreateChild(doc.GetRoot());
    files->SetName("FILES");
    for (const auto& entry : entries) {
        auto* file = CExtensibleMarkupLanguageElement::CreateChild(files);
        file->SetName("FILE");
        file->AddAttribute("PATH", EscapeAttribute(entry.path));
        // LOCK is 1 or 0, taken from the entry's unlocked flag. Parse only checks that it is
        // present.
        file->AddAttribute("LOCK", static_cast<std::int32_t>(entry.unlocked ? 1 : 0));
    }
    std::string bytes;
    doc.Write(bytes);
    return bytes;
}

std::vector<std::string> CItemStore::Parse(const std::string& bytes)
{
    std::vector<std::string> paths;
    CDataParser input;
    if (!input.Initialize(bytes)) return paths;
    CExtensibleMarkupLanguageDocument doc;
    if (!doc.Parse(input)) return paths;
    const auto* files = doc.FindElement("FILES");
    if (!files) return paths;
    std::size_t pos = 0;
    // A FILES element with no children gives no paths.
    if (!files->GetFirstChildPosition(pos)) return paths;
    CExtensibleMarkupLanguageElement* child = nullptr;
    while (files->GetNextChild(pos, child)) {
        // Text, comments and elements with other names between the rows are skipped.
        if (!child || child->GetType() != CExtensibleMarkupLanguageElement::typeElement || child->GetName() != "FILE")
            continue;
        std::string path;
        std::int32_t lock = 0;
        // A row that lacks either attribute is dropped, and the rows after it are still read.
        if (child->GetAttribute("PATH", path) && child->GetAttribute("LOCK", lock)) paths.push_back(path);
    }
    return paths;
}

std::vector<std::string> CItemStore::Load(const std::string& storePath)
{
    if (storePath.empty()) return {};
    std::ifstream in(storePath, std::ios::binary);
    if (!in) return {};
    std::ostringstream content;
    content << in.rdbuf();
    // A read that stopped on an error other than end of file gives no paths, not a cut-off list.
    if (!in && !in.eof()) return {};
    return Parse(content.str());
}

bool CItemStore::Save(const std::vector<Entry>& entries, const std::string& storePath)
{
    if (storePath.empty()) return false;
    // The folder may not exist yet on a first run.
    const auto slash = storePath.rfind('/');
    // Only the part before the last '/' is created. A path with no slash, or with its only slash
    // at position 0, is written without creating any folder.
    if (slash != std::string::npos && slash > 0) platform::MakeDirs(storePath.substr(0, slash));
    return platform::AtomicReplaceFile(storePath, Build(entries), 0600);
}

}  // namespace app
