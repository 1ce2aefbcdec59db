#pragma once
// The program's own resources by their resource numbers: icons (our SVG
// artwork), the string table, and the HTML help page.
#include <QIcon>
#include <QString>
#include <string>

namespace Res {
enum : int {
    // icons
    IDR_MAINFRAME = 128,      // program icon
    IDI_QUIT = 153,           // quit / cancel
    IDI_REMOVE = 172,         // remove from list
    IDI_PREFERENCES = 183,
    IDI_HELP = 189,
    IDI_OK = 190,
    IDI_LOCKED = 198,
    IDI_UNLOCKED = 199,
    IDI_ADD_FILE = 218,
    IDI_ADD_FOLDER = 219,
    // strings
    IDS_BANNER_TEXT = 102,    // banner subtitle
    IDS_CONTEXT_MENU = 103,   // file-manager entry text
};
}  // namespace Res

class CResources {
public:
    // Icon by resource number; a null icon for an unknown number.
    static QIcon Icon(int id);
    // Icon by name: "program", "locked", "unlocked", "addfile", "addfolder",
    // "remove", "preferences", "help", "quit", "ok".
    static QIcon Icon(const QString& name);
    // Qt resource path of the icon's SVG (":/tervax/icons/....svg"), empty
    // for an unknown number.
    static QString IconPath(int id);
    // String table entry; empty for an unknown number.
    static QString String(int id);
    // The help page (UTF-8 HTML).
    static std::string HelpPage();
    // A file holding the help page that a browser can open: the installed
    // copy beside the program's data when there is one, otherwise a copy
    // written under the user's data folder (Kelmora/tervax-help.html).
    // Empty when no copy can be written.
    static std::string HelpFilePath();
};
