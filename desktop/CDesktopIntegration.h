#pragma once
// The Linux side of the program's shell entries, written in the user's own
// XDG folders:
//  - the locked-item file type: a shared-mime-info package for "*.____dwl"
//    and a desktop entry for that type whose command and "UnLock" action run
//    the program with -path: and the file (through a small helper script);
//  - start with the session: an XDG autostart entry running "-startup";
//  - the context-menu entry for every file: a KDE service menu, Nautilus
//    and Caja scripts and a Nemo action. None of them is a desktop entry
//    for a file type, so the program never becomes the opener of files
//    other than its own locked items.
// Every entry that runs the program is skipped by desktops once the program
// file is gone (TryExec), and the helper then does nothing.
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
    // The installation the program file belongs to (<prefix>/bin beside
    // <prefix>/share, as a package puts it) declares the locked-item type
    // and its entry itself, outside the user's folders: copies in the
    // user's folders would only shadow them, and outlive the package.
    bool TypeInstalledBesideProgram(const std::string& className) const;
    // Removes the type's files from the user's folders (MIME package,
    // icon, desktop entry, helper); true when none is left.
    bool RemoveLockedItemType(const std::string& className);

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
    std::string CajaScriptPath(const std::string& label) const;
    std::string NemoActionPath() const;
    // The desktop entry for every file that earlier versions wrote; it made
    // the program the default opener of plain files and is removed.
    std::string LegacyAllFilesEntryPath() const;
    // The locked-item type's icon: named after the type, as icon look-ups
    // derive it ("application-x-tervax-locked"), in the mimetypes context.
    static std::string MimeIconName(const std::string& className);
    std::string MimeIconPath(const std::string& className) const;

    // The helper script that desktop entries run with the files: it starts
    // the program with "-path:" and each file's full path.
    std::string OpenHelperPath() const;
    bool WriteOpenHelper();
    static std::string OpenScript(const std::string& programPath);

    const std::string& programPath() const { return m_programPath; }

private:
    std::string ExecLine(const std::string& arguments) const;
    std::string OpenExecLine() const;
    std::string TryExecLine() const;
    std::string NemoAction(const std::string& label) const;
    bool RemoveLegacyAllFilesEntry();
    void UpdateMimeDatabase() const;
    void UpdateDesktopDatabase() const;

    std::string m_programPath;
    std::string m_programName;
    std::string m_dataHome;
    std::string m_configHome;
};

}  // namespace tervax::shell
