#pragma once
// The hot key as a GNOME custom shortcut, for GNOME on Wayland, where a
// program cannot hold a key itself and GNOME offers no service for it: an
// entry of the media-keys plugin's custom keybindings that runs the program
// with "-hotkey", which the running copy takes as the hot key. The user's
// other custom shortcuts are never touched: the list is read, and only the
// program's own path is added to it or taken out of it.
#include "desktop/IGSettings.h"

#include <optional>
#include <string>
#include <vector>

namespace tervax::shell {

class GnomeCustomShortcut {
public:
    static constexpr const char kListSchema[] = "org.gnome.settings-daemon.plugins.media-keys";
    static constexpr const char kListKey[] = "custom-keybindings";
    static constexpr const char kEntrySchema[] = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
    static constexpr const char kEntryPath[] = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tervax/";

    explicit GnomeCustomShortcut(IGSettings& settings);

    // Both schemas are installed (GNOME's settings daemon is).
    bool Available();
    // The session is GNOME's: XDG_CURRENT_DESKTOP ("ubuntu:GNOME") names
    // it. Elsewhere the schemas may be installed, but nothing reads them.
    static bool GnomeSession(const char* currentDesktop);
    // Writes the entry for `hotKey` ("Ctrl+Alt+L") running `programPath`,
    // and lists it; false when the key has no GNOME form or a write failed.
    bool Write(const std::string& programPath, const std::string& hotKey);
    // Takes the entry out of the list and clears it; true when nothing of it
    // is left (also when there was none).
    bool Remove();
    // The entry is listed.
    bool IsListed();

    // GNOME's accelerator for a hot key in the settings' form:
    // "Ctrl+Alt+L" -> "<Control><Alt>l", "Meta+F9" -> "<Super>F9"; nothing
    // for a key GNOME cannot name.
    static std::optional<std::string> Accelerator(const std::string& hotKey);
    // The command line GNOME runs (parsed like a shell's words).
    static std::string Command(const std::string& programPath);
    // GVariant text of strings: a string, and an array of strings.
    static std::string QuoteString(const std::string& text);
    static std::string FormatStringArray(const std::vector<std::string>& items);
    // Nothing when the text is not an array of strings.
    static std::optional<std::vector<std::string>> ParseStringArray(const std::string& text);

private:
    std::string EntrySchema() const;
    // The listed paths; nothing when the list cannot be read, so that it is
    // never written over.
    std::optional<std::vector<std::string>> ReadList();

    IGSettings& m_settings;
};

}  // namespace tervax::shell
