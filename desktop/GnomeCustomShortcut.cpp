/*
 * Turns a hot key such as "Ctrl+Alt+L" into a GNOME accelerator and stores it, with a fixed name
 * and the command line, as one relocatable custom-keybinding entry through IGSettings, then lists
 * the entry's path in the media-keys array. Write fills the entry before touching the list; Remove
 * unlists the path before resetting the keys. The array travels as GVariant text, read by
 * ParseStringArray and written by FormatStringArray and QuoteString, and an unreadable or
 * unparsable array stops both Write and Remove.
 */
#include "desktop/GnomeCustomShortcut.h"

#include "core/CommandTexts.h"
#include "desktop/DesktopEntryText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

namespace tervax::shell {

namespace {

// Qt's portable key names that differ from the X keysym names GNOME parses.
const std::map<std::string, std::string>& KeyNames()
{
    // Built once, on first use; identical pairs are there so KeyName finds those names.
    static const std::map<std::string, std::string> names = {
        {"Space", "space"},      {"Tab", "Tab"},          {"Backspace", "BackSpace"}, {"Return", "Return"},
        {"Enter", "KP_Enter"},   {"Ins", "Insert"},       {"Del", "Delete"},          {"Pause", "Pause"},
        {"Print", "Print"},      {"Home", "Home"},        {"End", "End"},             {"Left", "Left"},
        {"Up", "Up"},            {"Right", "Right"},      {"Down", "Down"},           {"PgUp", "Page_Up"},
        {"PgDown", "Page_Down"}, {"Esc", "Escape"},       {",", "comma"},             {".", "period"},
        {"/", "slash"},          {";", "semicolon"},      {"'", "apostrophe"},        {"[", "bracketleft"},
        {"]", "bracketright"},   {"\\", "backslash"},     {"-", "minus"},             {"=", "equal"},
        {"`", "grave"},          {"+", "plus"},
    };
    return names;
}

std::optional<std::string> KeyName(const std::string& key)
{
    // "L" gives "l"; a digit stays as it is.
    if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0])))
        return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(key[0]))));
    // "F" and one or two digits, as "F12", is already GNOME's name; "F123" falls to the table and
    // fails.
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F' &&
        std::all_of(key.begin() + 1, key.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return key;
    const auto found = KeyNames().find(key);
    // An empty or unknown key makes Accelerator give nothing.
    if (found == KeyNames().end())
        return std::nullopt;
    return found->second;
}

}  // namespace

GnomeCustomShortcut::GnomeCustomShortcut(IGSettings& settings) : m_settings(settings) {}

std::string GnomeCustomShortcut::EntrySchema() const
{
    // The program's own entry: every key Write sets lands at kEntryPath.
    return std::string(kEntrySchema) + ":" + kEntryPath;
}

bool GnomeCustomShortcut::GnomeSession(const char* currentDesktop)
{
    if (!currentDesktop)
        return false;
    const std::string desktops = currentDesktop;
    std::size_t start = 0;
    for (;;) {
        const auto colon = desktops.find(':', start);
        // Names are compared whole: "ubuntu:GNOME" matches at its second name, "GNOME-Classic"
        // never does.
        if (desktops.compare(start, colon == std::string::npos ? std::string::npos : colon - start, "GNOME") == 0)
            return true;
        if (colon == std::string::npos)
            return false;
        start = colon + 1;
    }
}

bool GnomeCustomShortcut::Available()
{
    return m_settings.HasSchema(kListSchema) && m_settings.HasSchema(kEntrySchema);
}

std::optional<std::vector<std::string>> GnomeCustomShortcut::ReadList()
{
    const auto text = m_settings.Get(kListSchema, kListKey);
    if (!text)
        return std::nullopt;
    // Text that is not an array of strings gives nothing too, as an unreadable list does.
    return ParseStringArray(*text);
}

bool GnomeCustomShortcut::IsListed()
{
    const auto list = ReadList();
    return list && std::find(list->begin(), list->end(), kEntryPath) != list->end();
}

bool GnomeCustomShortcut::Write(const std::string& programPath, const std::string& hotKey)
{
    const auto accelerator = Accelerator(hotKey);
    // Checked before any write, so an unnamable key leaves the store untouched.
    if (!accelerator)
        return false;
    // The entry is complete before it is listed: GNOME never sees half of it.
    const std::string schema = EntrySchema();
    // The first failed Set stops the rest; keys already set stay and the list is not touched.
    if (!m_settings.Set(schema, "name", QuoteString("Tervax Security")) ||
        !m_settings.Set(schema, "command", QuoteString(Command(programPath))) ||
        !m_settings.Set(schema, "binding", QuoteString(*accelerator)))
        return false;
    auto list = ReadList();
    if (!list)
        return false;
    // Already listed: no rewrite, no duplicate.
    if (std::find(list->begin(), list->end(), kEntryPath) != list->end())
        return true;
    list->push_back(kEntryPath);
    return m_settings.Set(kListSchema, kListKey, FormatStringArray(*list));
}

bool GnomeCustomShortcut::Remove()
{
    auto list = ReadList();
    if (!list)
        return false;
    // Every copy of the path goes; the list is written back only if one was found.
    const auto end = std::remove(list->begin(), list->end(), std::string(kEntryPath));
    if (end != list->end()) {
        list->erase(end, list->end());
        // On failure the keys stay filled, so the still-listed path names a complete entry.
        if (!m_settings.Set(kListSchema, kListKey, FormatStringArray(*list)))
            return false;
    }
    bool cleared = true;
    for (const char* key : {"name", "command", "binding"})
        cleared = m_settings.Reset(EntrySchema(), key) && cleared;
    return cleared;
}

std::optional<std::string> GnomeCustomShortcut::Accelerator(const std::string& hotKey)
{
    if (hotKey.empty())
        return std::nullopt;
    // The key is the last name; a "+" key is written "Ctrl++".
    std::string key;
    std::string modifiers;
    // A "+" key: "Ctrl++" gives key "+" and modifiers "Ctrl+"; "+" alone has no modifiers.
    if (hotKey.back() == '+' && (hotKey.size() == 1 || hotKey[hotKey.size() - 2] == '+')) {
        key = "+";
        modifiers = hotKey.substr(0, hotKey.size() - 1);
    } else {
        const auto plus = hotKey.rfind('+');
        // "Ctrl+Alt+L" gives key "L" and modifiers "Ctrl+Alt+", each ending in "+" for the loop;
        // "Ctrl+" leaves an empty key, which KeyName rejects.
        key = plus == std::string::npos ? hotKey : hotKey.substr(plus + 1);
        modifiers = plus == std::string::npos ? std::string() : hotKey.substr(0, plus + 1);
    }
    std::string result;
    std::size_t start = 0;
    while (start < modifiers.size()) {
        const auto plus = modifiers.find('+', start);
        if (plus == std::string::npos)
            return std::nullopt;
        // An empty name, as in "Ctrl++L", or any other name fails the whole key.
        const std::string name = modifiers.substr(start, plus - start);
        if (name == "Ctrl")
            result += "<Control>";
        else if (name == "Alt")
            result += "<Alt>";
        else if (name == "Shift")
            result += "<Shift>";
        else if (name == "Meta")
            result += "<Super>";
        else
            return std::nullopt;
        start = plus + 1;
    }
    const auto name = KeyName(key);
    if (!name)
        return std::nullopt;
    // Modifiers keep their written order: "Meta+Shift+Del" gives "<Super><Shift>Delete".
    return result + *name;
}

std::string GnomeCustomShortcut::Command(const std::string& programPath)
{
    return ShellQuote(programPath) + " -" + tervax::kHotKeySwitch;
}

std::string GnomeCustomShortcut::QuoteString(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (u < 0x20 || u == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string GnomeCustomShortcut::FormatStringArray(const std::vector<std::string>& items)
{
    // GVariant text needs the type here, since "[]" alone names no element type.
    if (items.empty())
        return "@as []";
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            text += ", ";
        text += QuoteString(items[i]);
    }
    return text + "]";
}

std::optional<std::vector<std::string>> GnomeCustomShortcut::ParseStringArray(const std::string& text)
{
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
    };
    skipBlanks();
    // Accepts the "@as []" that FormatStringArray writes for an empty list.
    if (text.compare(i, 3, "@as") == 0) {
        i += 3;
        skipBlanks();
    }
    if (i >= text.size() || text[i] != '[')
        return std::nullopt;
    ++i;
    std::vector<std::string> items;
    skipBlanks();
    if (i < text.size() && text[i] == ']') {
        ++i;
    } else {
        for (;;) {
            skipBlanks();
            // Single or double quotes open an item, and only the same kind closes it; a trailing
            // comma, as in "['/a/',]", fails here.
            if (i >= text.size() || (text[i] != '\'' && text[i] != '"'))
                return std::nullopt;
            const char quote = text[i++];
            std::string item;
            for (;;) {
                if (i >= text.size())
                    return std::nullopt;
                const char c = text[i++];
                if (c == quote)
                    break;
                if (c != '\\') {
                    item += c;
                    continue;
                }
                if (i >= text.size())
                    return std::nullopt;
                const char e = text[i++];
                switch (e) {
                case '\\': case '\'': case '"': item += e; break;
                case 'n': item += '\n'; break;
                case 't': item += '\t'; break;
                default: return std::nullopt;  // a form not needed for paths: not ours to guess
                }
            }
            items.push_back(std::move(item));
            skipBlanks();
            // A comma leads to the next item; anything but a comma or "]" fails.
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            if (i < text.size() && text[i] == ']') {
                ++i;
                break;
            }
            return std::nullopt;
        }
    }
    skipBlanks();
    // Trailing text fails too: "['/a/'] x" gives nothing.
    if (i != text.size())
        return std::nullopt;
    return items;
}

}  // namespace tervax::shell
