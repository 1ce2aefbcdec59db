#pragma once
// The system entries the preferences switch on and off: start with the
// session and the context-menu entry for every file. Each is written in the
// registry as the Windows program did (per-machine Run key, class root) and
// as its desktop equivalent in the user's folders (XDG autostart entry,
// file-manager actions). Registry and file failures are silent.
#include <string>

namespace tervax::shell {

// String resource 103: the context-menu text.
inline constexpr const char* kContextMenuText = "Verrouiller/D\xC3\xA9verrouiller avec Tervax Security";
inline constexpr const char* kContextMenuVerb = "Tervax_EncryptDecrypt";
inline constexpr const char* kRunKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kRunValueName = "Startup";

class CSystemEntries {
public:
    // `programPath` defaults to the running program file.
    explicit CSystemEntries(std::string programPath = {});

    // On: the Run-key value "Startup" and the user's autostart entry.
    // Off: both removed; the rest of the Run key is left alone.
    void ApplyStartAtLogon(bool on);
    // On: "*\shell\Tervax_EncryptDecrypt" with its command, and the
    // file-manager actions. Off: the key tree and the actions removed.
    // With the "Windows 6.0" flag set this does nothing either way.
    void ApplyContextMenu(bool on);
    // Rewrites the desktop entries that exist with the current program
    // path (at each start).
    void RefreshExisting();
    // On with a hot key ("Ctrl+Alt+L"): GNOME runs the program with
    // "-hotkey" for it (a custom shortcut); true when GNOME holds the key.
    // Off, or no hot key: the shortcut goes; true when none is left.
    bool ApplyGnomeShortcut(bool on, const std::string& hotKey);
    // A GNOME session, where GNOME's custom shortcuts can be written.
    static bool GnomeShortcutAvailable();
    // Everything the program wrote to the user's folders and desktop
    // settings to appear in the desktop: the locked-item type, start with
    // the session, the file-manager actions and the GNOME shortcut. The
    // settings, the list and every item stay. True when nothing is left.
    // `programName` names the entries of the program (its file name).
    bool RemoveFromUserFolders(const std::string& programName);

    const std::string& programPath() const { return m_programPath; }

private:
    std::string m_programPath;
};

}  // namespace tervax::shell
