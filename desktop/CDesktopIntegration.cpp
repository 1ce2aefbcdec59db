#include "desktop/CDesktopIntegration.h"

#include "desktop/DesktopEntryText.h"
#include "desktop/DesktopTool.h"
#include "desktop/LockedItemIcon.h"
#include "platform/FileUtil.h"
#include "platform/XdgDirs.h"
#include "core/ProductName.h"

#include <cerrno>
#include <cctype>
#include <unistd.h>

namespace tervax::shell {

namespace {

// Icon name of the program in the icon theme (installed as
// share/icons/hicolor/scalable/apps/tervax.svg).
constexpr const char* kIconName = "tervax";
constexpr const char* kContextMenuId = "tervax-encryptdecrypt";
constexpr const char* kContextMenuAction = "TervaxEncryptDecrypt";

// A class name as it may appear in file names and MIME type names.
std::string LowerIdentifier(const std::string& name)
{
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c))
            out += static_cast<char>(std::tolower(c));
        else if (c == '-' || c == '_')
            out += '-';
    }
    return out.empty() ? std::string("tervax") : out;
}

std::string ParentOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool WriteFile(const std::string& path, const std::string& text, unsigned mode)
{
    return platform::MakeDirs(ParentOf(path), 0700) && platform::AtomicReplaceFile(path, text, mode);
}

// True when the file is gone afterwards (it may not have existed).
bool RemoveFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// A menu label cannot name a file when it holds '/': the script's file
// name shows that character as the look-alike DIVISION SLASH (U+2215).
std::string ScriptFileName(const std::string& label)
{
    std::string out;
    for (char c : label) {
        if (c == '/')
            out += "\xE2\x88\x95";
        else
            out += c;
    }
    if (out.empty() || out == "." || out == "..")
        out = kProductName;
    return out;
}

}  // namespace

CDesktopIntegration::CDesktopIntegration()
    : CDesktopIntegration(platform::ProgramPath(), platform::ProgramName())
{
}

CDesktopIntegration::CDesktopIntegration(std::string programPath, std::string programName)
    : m_programPath(std::move(programPath)),
      m_programName(std::move(programName)),
      m_dataHome(platform::DataHome()),
      m_configHome(platform::ConfigHome())
{
    if (m_programName.empty() || m_programName.find('/') != std::string::npos ||
        m_programName == "." || m_programName == "..")
        m_programName = "tervax";
}

std::string CDesktopIntegration::MimeTypeName(const std::string& className)
{
    return "application/x-" + LowerIdentifier(className) + "-locked";
}

std::string CDesktopIntegration::MimePackagePath(const std::string& className) const
{
    return m_dataHome + "/mime/packages/" + LowerIdentifier(className) + "-locked-item.xml";
}

bool CDesktopIntegration::TypeInstalledBesideProgram(const std::string& className) const
{
    const auto bin = m_programPath.rfind('/');
    if (bin == std::string::npos || bin == 0)
        return false;
    const auto prefixEnd = m_programPath.rfind('/', bin - 1);
    if (prefixEnd == std::string::npos || m_programPath.compare(prefixEnd, bin - prefixEnd, "/bin") != 0)
        return false;
    const std::string share = m_programPath.substr(0, prefixEnd) + "/share";
    if (share == m_dataHome)
        return false;  // installed into the user's own folders: those are ours to write
    const std::string name = LowerIdentifier(className) + "-locked-item";
    return platform::PathExists(share + "/mime/packages/" + name + ".xml") &&
           platform::PathExists(share + "/applications/" + name + ".desktop");
}

std::string CDesktopIntegration::LockedItemEntryPath(const std::string& className) const
{
    return m_dataHome + "/applications/" + LowerIdentifier(className) + "-locked-item.desktop";
}

std::string CDesktopIntegration::AutostartPath() const
{
    return m_configHome + "/autostart/" + m_programName + ".desktop";
}

std::string CDesktopIntegration::ServiceMenuPath() const
{
    return m_dataHome + "/kio/servicemenus/" + kContextMenuId + ".desktop";
}

std::string CDesktopIntegration::NautilusScriptPath(const std::string& label) const
{
    return m_dataHome + "/nautilus/scripts/" + ScriptFileName(label);
}

std::string CDesktopIntegration::NemoActionPath() const
{
    return m_dataHome + "/nemo/actions/" + kContextMenuId + ".nemo_action";
}

std::string CDesktopIntegration::CajaScriptPath(const std::string& label) const
{
    return m_configHome + "/caja/scripts/" + ScriptFileName(label);
}

std::string CDesktopIntegration::LegacyAllFilesEntryPath() const
{
    return m_dataHome + "/applications/" + kContextMenuId + ".desktop";
}

std::string CDesktopIntegration::MimeIconName(const std::string& className)
{
    std::string name = MimeTypeName(className);
    name[name.find('/')] = '-';
    return name;
}

std::string CDesktopIntegration::MimeIconPath(const std::string& className) const
{
    return m_dataHome + "/icons/hicolor/scalable/mimetypes/" + MimeIconName(className) + ".svg";
}

std::string CDesktopIntegration::OpenHelperPath() const
{
    return m_dataHome + "/Kelmora/tervax-open";
}

std::string CDesktopIntegration::ExecLine(const std::string& arguments) const
{
    return DesktopValue(DesktopExecArgument(m_programPath) + " " + arguments);
}

std::string CDesktopIntegration::OpenExecLine() const
{
    return DesktopValue(DesktopExecArgument(OpenHelperPath()) + " %F");
}

std::string CDesktopIntegration::TryExecLine() const
{
    // Without the program file (package removed) desktops skip the entry
    // instead of offering a command that cannot work.
    return "TryExec=" + DesktopValue(m_programPath) + "\n";
}

std::string CDesktopIntegration::OpenScript(const std::string& programPath)
{
    return "#!/bin/sh\n"
           "# Tervax Security: locks or unlocks the given files. Desktops pass each\n"
           "# file as an argument of its own; the program takes each after -path:.\n"
           "# A selection is one program start: the running copy, or a first copy\n"
           "# once its password is given, makes each file a job of its own. Only a\n"
           "# selection longer than half the argument space takes more starts, one\n"
           "# after the other.\n"
           "program=" + ShellQuote(programPath) + "\n"
           "if [ ! -x \"$program\" ]; then\n"
           "  printf 'Tervax Security is not installed: %s is missing.\\n' \"$program\" >&2\n"
           "  exit 1\n"
           "fi\n"
           "[ $# -eq 0 ] && exec \"$program\"\n"
           "limit=$(getconf ARG_MAX 2>/dev/null) || limit=262144\n"
           "for f in \"$@\"; do\n"
           "  case \"$f\" in\n"
           "    /*) ;;\n"
           "    *) f=\"$PWD/$f\" ;;\n"
           "  esac\n"
           "  printf '%s\\0' \"-path:$f\"\n"
           "done | xargs -0 -x -s $((limit / 2)) \"$program\"\n";
}

bool CDesktopIntegration::WriteOpenHelper()
{
    return WriteFile(OpenHelperPath(), OpenScript(m_programPath), 0755);
}

void CDesktopIntegration::UpdateMimeDatabase() const
{
    RunDesktopTool({"update-mime-database", m_dataHome + "/mime"});
}

void CDesktopIntegration::UpdateDesktopDatabase() const
{
    RunDesktopTool({"update-desktop-database", m_dataHome + "/applications"});
}

bool CDesktopIntegration::WriteLockedItemType(const std::string& suffix, const std::string& className,
                                              const std::string& description, bool withCommand)
{
    const std::string mimeType = MimeTypeName(className);
    const std::string package =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"" + mimeType + "\">\n"
        "    <comment>" + XmlText(description) + "</comment>\n"
        // A locked item is a ZIP archive: archive tools offer to open it.
        "    <sub-class-of type=\"application/zip\"/>\n"
        "    <icon name=\"" + MimeIconName(className) + "\"/>\n"
        "    <glob pattern=\"*" + XmlText(suffix) + "\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n";
    bool ok = WriteFile(MimePackagePath(className), package, 0644);
    if (ok)
        UpdateMimeDatabase();
    // The type's icon under the name icon look-ups derive from the type,
    // so every file manager finds it without the package installed.
    ok = WriteFile(MimeIconPath(className), std::string(LockedItemIconSvg()), 0644) && ok;

    if (withCommand) {
        // The command runs the helper, which starts the program with
        // "-path:" and the file, as the Windows verb did with "-path:%1":
        // not every launcher (xdg-open without a desktop) expands a file
        // code inside an argument.
        ok = WriteOpenHelper() && ok;
        const std::string exec = OpenExecLine();
        const std::string entry =
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=" + std::string(kProductName) + "\n"
            "Comment=" + DesktopValue(description) + "\n"
            "Icon=" + kIconName + "\n"
            + TryExecLine() +
            "Exec=" + exec + "\n"
            "Terminal=false\n"
            "NoDisplay=true\n"
            "MimeType=" + mimeType + ";\n"
            "Actions=UnLock;\n"
            "\n"
            "[Desktop Action UnLock]\n"
            "Name=UnLock\n"
            "Exec=" + exec + "\n";
        if (WriteFile(LockedItemEntryPath(className), entry, 0644))
            UpdateDesktopDatabase();
        else
            ok = false;
    }
    return ok;
}

bool CDesktopIntegration::RemoveLockedItemType(const std::string& className)
{
    bool ok = RemoveFile(MimePackagePath(className));
    ok = RemoveFile(MimeIconPath(className)) && ok;
    ok = RemoveFile(LockedItemEntryPath(className)) && ok;
    ok = RemoveFile(OpenHelperPath()) && ok;
    UpdateMimeDatabase();
    UpdateDesktopDatabase();
    return ok;
}

bool CDesktopIntegration::WriteAutostart()
{
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=" + std::string(kProductName) + "\n"
        "Icon=" + kIconName + "\n"
        + TryExecLine() +
        "Exec=" + ExecLine("-startup") + "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    return WriteFile(AutostartPath(), entry, 0644);
}

bool CDesktopIntegration::RemoveAutostart()
{
    return RemoveFile(AutostartPath());
}

bool CDesktopIntegration::HasAutostart() const
{
    return platform::PathExists(AutostartPath());
}

std::string CDesktopIntegration::NemoAction(const std::string& label) const
{
    const auto escaped = [](const std::string& text, char special, const char* replacement) {
        std::string out;
        for (char c : text)
            out += c == special ? std::string(replacement) : std::string(1, c);
        return out;
    };
    // Nemo splits Exec as a shell would and puts each selected path in as
    // one word itself; '%' starts its own codes in Name and Exec.
    const auto percentDoubled = [&](const std::string& text) { return escaped(text, '%', "%%"); };
    // Dependencies is a list: a ';' in the program path is escaped.
    const std::string dependency = escaped(DesktopValue(m_programPath), ';', "\\;");
    return "[Nemo Action]\n"
           "Name=" + DesktopValue(percentDoubled(label)) + "\n"
           "Comment=" + DesktopValue(percentDoubled(label)) + "\n"
           "Icon-Name=" + kIconName + "\n"
           "Exec=" + DesktopValue(percentDoubled(ShellQuote(OpenHelperPath()))) + " %F\n"
           "Selection=notnone\n"
           "Extensions=any;\n"
           "Dependencies=" + dependency + ";\n";
}

bool CDesktopIntegration::WriteContextMenu(const std::string& label)
{
    bool ok = WriteOpenHelper();
    const std::string exec = OpenExecLine();
    // KDE: a service menu for every file and folder. KIO wants it
    // executable when it lies in the user's folders. It is read only for
    // the context menu, never as an application that opens files.
    const std::string serviceMenu =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=" + std::string(kProductName) + "\n"
        "Icon=" + kIconName + "\n"
        + TryExecLine() +
        "Exec=" + exec + "\n"
        "NoDisplay=true\n"
        "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
        "MimeType=application/octet-stream;inode/directory;\n"
        "Actions=" + kContextMenuAction + ";\n"
        "\n"
        "[Desktop Action " + kContextMenuAction + "]\n"
        "Name=" + DesktopValue(label) + "\n"
        "Icon=" + kIconName + "\n"
        "Exec=" + exec + "\n";
    ok = WriteFile(ServiceMenuPath(), serviceMenu, 0755) && ok;

    // Nautilus and Caja: a script named after the menu text, getting the
    // selected names as arguments (relative to the current folder).
    ok = WriteFile(NautilusScriptPath(label), OpenScript(m_programPath), 0755) && ok;
    ok = WriteFile(CajaScriptPath(label), OpenScript(m_programPath), 0755) && ok;
    // Nemo: an action in the context menu itself.
    ok = WriteFile(NemoActionPath(), NemoAction(label), 0644) && ok;

    // No desktop entry in applications/: one declaring a type would make
    // the action the way files of that type open.
    return RemoveLegacyAllFilesEntry() && ok;
}

bool CDesktopIntegration::RemoveLegacyAllFilesEntry()
{
    if (!platform::PathExists(LegacyAllFilesEntryPath()))
        return true;
    const bool ok = RemoveFile(LegacyAllFilesEntryPath());
    UpdateDesktopDatabase();
    return ok;
}

bool CDesktopIntegration::RemoveContextMenu(const std::string& label)
{
    bool ok = RemoveFile(ServiceMenuPath());
    ok = RemoveFile(NautilusScriptPath(label)) && ok;
    ok = RemoveFile(CajaScriptPath(label)) && ok;
    ok = RemoveFile(NemoActionPath()) && ok;
    return RemoveLegacyAllFilesEntry() && ok;
}

bool CDesktopIntegration::HasContextMenu() const
{
    return platform::PathExists(ServiceMenuPath()) || platform::PathExists(NemoActionPath()) ||
           platform::PathExists(LegacyAllFilesEntryPath());
}

void CDesktopIntegration::RefreshExisting(bool contextMenuToo, const std::string& contextMenuLabel)
{
    if (HasAutostart())
        WriteAutostart();
    if (contextMenuToo && HasContextMenu())
        WriteContextMenu(contextMenuLabel);
}

}  // namespace tervax::shell
