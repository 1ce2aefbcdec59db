#pragma once
// The Linux side of the program's shell entries, written in the user's own
// XDG folders:
//  - the locked-item file type: a shared-mime-info package for "*.____dwl"
//    and a desktop entry for that type whose command and "UnLock" action run
//    the program with -path: and the file (through a small helper script);
//  - start with the session: an XDG autostart entry running "-startup";
//  - the context-menu entry for every file: a KDE service menu, a Nautilus
//    script and a desktop entry for all file types.
// Failures are silent, as the registry writes they stand beside are; each
// operation still says whether it fully worked, for callers and tests.
#include <string>

namespace tervax::shell {

class CDesktopIntegration {
public:
    // The running program (platform::ProgramPath / ProgramName) and the
    // current XDG folders.
    CDesktopIntegration();
    // Another program file; used when the path is known better by the
    // caller, and by tests.
    CDesktopIntegration(std::string programPath, std::string programName);

    // Locked-item type. `description` becomes the MIME comment; no desktop
    // entry is written when `withCommand` is false (no command given).
    bool WriteLockedItemType(const std::string& suffix, const std::string& className,
                             const std::string& description, bool withCommand);

    bool WriteAutostart();
    bool RemoveAutostart();
    bool HasAutostart() const;

    bool WriteContextMenu(const std::string& label);
    bool RemoveContextMenu(const std::string& label);
    bool HasContextMenu() const;

    // Rewrites the session and context-menu entries that exist, so that a
    // moved program file is found again.
    void RefreshExisting(bool contextMenuToo, const std::string& contextMenuLabel);

    // Where each file goes.
    static std::string MimeTypeName(const std::string& className);
    std::string MimePackagePath(const std::string& className) const;
    std::string LockedItemEntryPath(const std::string& className) const;
    std::string AutostartPath() const;
    std::string ServiceMenuPath() const;
    std::string NautilusScriptPath(const std::string& label) const;
    std::string ContextMenuEntryPath() const;

    // The helper script that desktop entries run with the files: it starts
    // the program with "-path:" and each file's full path.
    std::string OpenHelperPath() const;
    bool WriteOpenHelper();
    static std::string OpenScript(const std::string& programPath);

    const std::string& programPath() const { return m_programPath; }

private:
    std::string ExecLine(const std::string& arguments) const;
    std::string OpenExecLine() const;
    void UpdateMimeDatabase() const;
    void UpdateDesktopDatabase() const;

    std::string m_programPath;
    std::string m_programName;
    std::string m_dataHome;
    std::string m_configHome;
};

}  // namespace tervax::shell
