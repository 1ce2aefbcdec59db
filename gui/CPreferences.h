#pragma once
// The preferences dialog (template 186): the notification-area icon, start
// with the session, delete after processing and the context-menu entry,
// plus the hot key, the password change and strong protection (AES-256 archives under
// the archive key, switched after the program password and stored at
// once). OK stores the four options in the settings
// (saved at exit) and applies start-with-session and the context-menu
// entry to the system at once; Cancel changes nothing, except a password
// changed meanwhile, which stands.
#include "gui/controls/CBannerDialog.h"

#include <memory>
#include <string>

class CHButton;
class CStaticText;
class CTervaxSettings;
class QCheckBox;
class QKeySequenceEdit;
namespace tervax {
class SessionKey;
}

class CPreferences : public CBannerDialog {
    Q_OBJECT
public:
    enum ControlId : int {
        IDC_GENERAL_LABEL = 1052,
        IDC_TRAY = 1051,
        IDC_STARTUP = 1057,
        IDC_CRYPT_LABEL = 1031,
        IDC_NEW_FILE = 1032,
        IDC_MENU_LABEL = 1033,
        IDC_CONTEXT_MENU = 1034,
        IDC_STRONG = 1059,
        IDC_CHANGE_PASSWORD = 1058,
        IDC_TRAY_NOTE = 1060,
        IDC_HOT_KEY_LABEL = 1061,
        IDC_HOT_KEY = 1062,
        IDC_HOT_KEY_NOTE = 1063,
        IDC_GNOME_SHORTCUT = 1064,
        IDOK_BUTTON = 1,
        IDCANCEL_BUTTON = 2,
    };

    static const char* const kSubtitle;  // "You can change program settings here"
    static const char* const kStrong;    // "Strong protection (AES-256)"
    static const char* const kSetPasswordFirst;
    static const char* const kHotKey;          // "Hot key"
    static const char* const kHotKeyNeedsModifier;
    static const char* const kGnomeShortcut;   // "Let GNOME run the hot key (custom shortcut)"

    // `session` receives the archive key when strong protection makes or
    // unseals it (the dialog keeps its own when none is given).
    CPreferences(QWidget* parent, CTervaxSettings& settings, tervax::SessionKey* session = nullptr);
    ~CPreferences() override;

    QCheckBox* CheckBox(int id) const;
    QKeySequenceEdit* HotKeyEdit() const { return m_hotKey; }

    // What the desktop does not offer, said beside the option it concerns;
    // an empty text says nothing.
    void SetTrayNote(const QString& text);
    void SetHotKeyNote(const QString& text);
    // Shows the option to have GNOME hold the hot key (a custom shortcut).
    void OfferGnomeShortcut(bool offer);

public slots:
    void accept() override;

private slots:
    void OnTrayClicked(bool checked);
    void OnChangePassword();

private:
    // Switches the protection when its box changed, after the program
    // password; the box goes back when the password is not given.
    void ApplyProtection();
    // Places the controls of template 186, with room for the notes shown.
    void Layout();

    CTervaxSettings& m_settings;
    std::unique_ptr<tervax::SessionKey> m_ownSession;
    tervax::SessionKey& m_session;
    QCheckBox* m_strong = nullptr;
    CStaticText* m_generalLabel = nullptr;
    QCheckBox* m_tray = nullptr;
    QCheckBox* m_startup = nullptr;
    CStaticText* m_cryptLabel = nullptr;
    QCheckBox* m_newFile = nullptr;
    CStaticText* m_menuLabel = nullptr;
    QCheckBox* m_contextMenu = nullptr;
    CStaticText* m_trayNote = nullptr;
    CStaticText* m_hotKeyLabel = nullptr;
    QKeySequenceEdit* m_hotKey = nullptr;
    CStaticText* m_hotKeyNote = nullptr;
    QCheckBox* m_gnomeShortcut = nullptr;
    CHButton* m_changePassword = nullptr;
    CHButton* m_ok = nullptr;
    CHButton* m_cancel = nullptr;
    int m_templateHeight = 0;  // pixels, banner included
};
