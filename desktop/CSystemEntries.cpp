/*
 * Switches each preference-driven system entry on or off in two places. The registry side goes
 * through RegKey, and its results are not passed back. The desktop side goes through a
 * CDesktopIntegration built for the same program path on each call. The GNOME shortcut is handled
 * through GnomeCustomShortcut over a GSettingsTool. RemoveFromUserFolders runs every user-folder
 * removal and reports one combined result.
 */
#include "desktop/CSystemEntries.h"

#include "desktop/CDesktopIntegration.h"
#include "desktop/GSettingsTool.h"
#include "desktop/GnomeCustomShortcut.h"
#include "desktop/RegisterLockedItemClass.h"
#include "core/CommandTexts.h"
#include "platform/Registry.h"
#include "platform/WindowsVersion.h"
#include "platform/XdgDirs.h"

#include <cstdlib>

namespace tervax::shell {

using platform::Hive;
using platform::kRegSuccess;
using platform::RegKey;

namespace {

// The verb key under the class root for every file, "*\shell\" followed by kContextMenuVerb; it is
// used both for the verb and for its "command" subkey.
std::string VerbKeyPath()
{
    return std::string("*\\shell\\") + kContextMenuVerb;
}

}  // namespace

// An empty path stands for the running program file; a given path is moved in.
CSystemEntries::CSystemEntries(std::string programPath)
    : m_programPath(programPath.empty() ? platform::ProgramPath() : std::move(programPath))
{
}

void CSystemEntries::ApplyStartAtLogon(bool on)
{
    // The machine-wide value needs administrator rights and fails quietly
    // without them; the user's own autostart entry is what makes the
    // option work for everyone.
    CDesktopIntegration desktop(m_programPath, platform::ProgramName());
    if (on) {
        // A program path the command syntax cannot carry gets no value.
        RegKey run;
        // When StartupCommand gives no command, the Run key is not even created, but the autostart
        // entry is still written.
        const auto command = tervax::StartupCommand(m_programPath);
        if (command && run.Create(Hive::LocalMachine, kRunKeyPath) == kRegSuccess)
            run.SetString(kRunValueName, *command);
        desktop.WriteAutostart();
    } else {
        RegKey run;
        if (run.Open(Hive::LocalMachine, kRunKeyPath) == kRegSuccess)
            run.DeleteValue(kRunValueName);
        desktop.RemoveAutostart();
    }
}

void CSystemEntries::ApplyContextMenu(bool on)
{
    // With this flag set, neither the registry key nor the file-manager actions are touched,
    // whether switching on or off.
    if (platform::IsWindows60())
        return;
    CDesktopIntegration desktop(m_programPath, platform::ProgramName());
    if (on) {
        {
            RegKey verb;
            if (verb.Create(Hive::ClassesRoot, VerbKeyPath()) == kRegSuccess)
                verb.SetString("", kContextMenuText);
        }
        {
            RegKey key;
            const auto command = tervax::ShellCommand(m_programPath);
            // The command subkey is created first; its default value is set only when ShellCommand
            // gave a command.
            if (key.Create(Hive::ClassesRoot, VerbKeyPath() + "\\command") == kRegSuccess && command)
                key.SetString("", *command);
        }
        desktop.WriteContextMenu(kContextMenuText);
    } else {
        RegKey shell;
        // Switching off deletes the whole verb tree under "*\shell", its command subkey included.
        if (shell.Open(Hive::ClassesRoot, "*\\shell") == kRegSuccess)
            shell.DeleteTree(kContextMenuVerb);
        desktop.RemoveContextMenu(kContextMenuText);
    }
}

void CSystemEntries::RefreshExisting()
{
    // The context-menu entries are refreshed only when the flag is clear, which keeps this in step
    // with ApplyContextMenu, since that writes none when the flag is set.
    CDesktopIntegration(m_programPath, platform::ProgramName())
        .RefreshExisting(!platform::IsWindows60(), kContextMenuText);
}

bool CSystemEntries::ApplyGnomeShortcut(bool on, const std::string& hotKey)
{
    GSettingsTool settings;
    GnomeCustomShortcut shortcut(settings);
    // Without GNOME custom shortcuts there is nothing to leave behind, so switching off counts as
    // done and switching on fails.
    if (!shortcut.Available())
        return !on;
    if (on && !hotKey.empty())
        return shortcut.Write(m_programPath, hotKey);
    // Nothing is written where nothing of it is listed.
    const bool removed = !shortcut.IsListed() || shortcut.Remove();
    // Getting here with `on` true means the hot key was empty, so the result is false even though
    // any old shortcut was removed.
    return on ? false : removed;
}

bool CSystemEntries::RemoveFromUserFolders(const std::string& programName)
{
    CDesktopIntegration desktop(m_programPath, programName);
    // Each removal runs even after an earlier one failed, because `ok` stays on the right of &&.
    // The result is true only when all four succeed.
    bool ok = desktop.RemoveAutostart();
    ok = desktop.RemoveContextMenu(kContextMenuText) && ok;
    ok = desktop.RemoveLockedItemType(kLockedItemClass) && ok;
    return ApplyGnomeShortcut(false, std::string()) && ok;
}

bool CSystemEntries::GnomeShortcutAvailable()
{
    // The desktop name is checked first, so gsettings is never run outside GNOME. getenv yields
    // null when the variable is unset, and that goes to GnomeSession as it is.
    if (!GnomeCustomShortcut::GnomeSession(std::getenv("XDG_CURRENT_DESKTOP")))
        return false;
    GSettingsTool settings;
    return GnomeCustomShortcut(settings).Available();
}

}  // namespace tervax::shell
