/*
 * Builds the preferences dialog, fills each control from the settings, and on OK writes them back
 * and applies start-at-logon and the context-menu entry to the system. Strong protection is
 * switched during accept by ApplyProtection, which asks for the program password, changes the
 * archive key and saves the settings at once. If that save fails, it puts the settings and the
 * check box back. Layout places every control and adds room while the tray note shows. The session
 * used is the caller's, or one that the dialog owns when none is given.
 */
#include "gui/CPreferences.h"

#include "desktop/CSystemEntries.h"
#include "core/CTervaxSettings.h"
#include "gui/controls/CResources.h"
#include "core/ArchiveKeys.h"
#include "core/SessionKey.h"
#include "gui/CPassword.h"
#include "gui/CRecoveryKeyDialog.h"
#include "gui/CSetPassword.h"
#include "gui/controls/CMessageBox.h"
#include "gui/controls/CHButton.h"
#include "gui/controls/CStaticText.h"
#include "core/ProductName.h"

#include "gui/GlobalHotKey.h"

#include <QCheckBox>
#include <QKeySequenceEdit>
#include <QLineEdit>

const char* const CPreferences::kSubtitle = "You can change program settings here";
const char* const CPreferences::kStrong = "Strong protection (AES-256)";
const char* const CPreferences::kHotKey = "Hot key";
const char* const CPreferences::kHotKeyNeedsModifier =
    "A hot key needs Ctrl, Alt or Meta with its key, or a function key: a plain key held by the program would be "
    "taken from every other program.";
const char* const CPreferences::kGnomeShortcut = "Let GNOME run the hot key (custom shortcut)";
const char* const CPreferences::kSetPasswordFirst =
    "Strong protection seals its key under the program password: set one first with \"Changer le mot de passe\".";

namespace {

CStaticText* Bold(CStaticText* label)
{
    label->SetBold(true);
    return label;
}

// Notes start hidden and in a font at 90 % of the label's size; they show only once a text is set.
CStaticText* Note(CStaticText* label)
{
    label->setWordWrap(true);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    label->setFont(small);
    label->hide();
    return label;
}

}  // namespace

// m_ownSession is declared before m_session, so it already exists when m_session binds to it. With
// a session passed in, m_ownSession stays null.
CPreferences::CPreferences(QWidget* parent, CTervaxSettings& settings, tervax::SessionKey* session)
    : CBannerDialog(290, 247, parent),
      m_settings(settings),
      m_ownSession(session ? nullptr : std::make_unique<tervax::SessionKey>()),
      m_session(session ? *session : *m_ownSession)
{
    setWindowTitle(QString::fromUtf8(tervax::kProductName));

    // Template 186, in tab order.
    m_generalLabel = Bold(AddControl<CStaticText>(IDC_GENERAL_LABEL, QString::fromUtf8("General")));
    m_tray = AddControl<QCheckBox>(IDC_TRAY, QString::fromUtf8("Activer l'icône à la barre des taches"));
    m_startup = AddControl<QCheckBox>(IDC_STARTUP, QString::fromUtf8("Charger Tervax security au démarrage Windows"));
    m_cryptLabel = Bold(AddControl<CStaticText>(IDC_CRYPT_LABEL, QString::fromUtf8("Cryptage / Décryptage")));
    m_newFile = AddControl<QCheckBox>(IDC_NEW_FILE, QString::fromUtf8("Supprimer le fichier d'origine après le traitement"));
    m_strong = AddControl<QCheckBox>(IDC_STRONG, QString::fromUtf8(kStrong));
    m_menuLabel = Bold(AddControl<CStaticText>(IDC_MENU_LABEL, QString::fromUtf8("Menu Contextuel")));
    m_contextMenu = AddControl<QCheckBox>(IDC_CONTEXT_MENU, QString::fromUtf8("Intégrer Tervax security dans le menu sur le clique droit de la souris"));
    m_trayNote = Note(AddControl<CStaticText>(IDC_TRAY_NOTE, QString()));
    m_hotKeyLabel = AddControl<CStaticText>(IDC_HOT_KEY_LABEL, QString::fromUtf8(kHotKey));
    m_hotKey = new QKeySequenceEdit(this);  // parent-owned
    m_hotKey->setObjectName(QString::number(IDC_HOT_KEY));
    m_hotKey->setClearButtonEnabled(true);  // cleared: no hot key
    m_hotKeyLabel->setBuddy(m_hotKey);
    // The field types into a line edit of its own: that one is what a
    // screen reader lands on.
    for (QLineEdit* inner : m_hotKey->findChildren<QLineEdit*>())
        inner->setAccessibleName(QString::fromUtf8(kHotKey));
    m_gnomeShortcut = AddControl<QCheckBox>(IDC_GNOME_SHORTCUT, QString::fromUtf8(kGnomeShortcut));
    // Hidden until OfferGnomeShortcut shows it.
    m_gnomeShortcut->hide();
    m_hotKeyNote = Note(AddControl<CStaticText>(IDC_HOT_KEY_NOTE, QString()));
    m_changePassword = AddControl<CHButton>(IDC_CHANGE_PASSWORD, QString::fromUtf8("Changer le mot de passe"));
    const auto buttons = AddOkCancelButtons(160, 224, 219);
    m_ok = buttons.ok;
    m_cancel = buttons.cancel;
    // m_templateHeight is still 0 here, so this Layout only places the controls and leaves the
    // height alone.
    Layout();

    connect(m_tray, &QCheckBox::clicked, this, &CPreferences::OnTrayClicked);
    connect(m_changePassword, &QPushButton::clicked, this, &CPreferences::OnChangePassword);

    AttachBanner(QString::fromUtf8(tervax::kProductName), QString::fromUtf8(kSubtitle));
    // Taken after the banner is attached, so the height includes it; Layout later adds only the
    // note's room to it.
    m_templateHeight = height();

    m_newFile->setChecked(m_settings.newFile != 0);
    m_contextMenu->setChecked(m_settings.contextMenu != 0);
    m_tray->setChecked(m_settings.tray != 0);
    m_startup->setChecked(m_settings.startup != 0);
    // Any non-zero flag checks its box; only a protection value of 1 counts as strong.
    m_strong->setChecked(m_settings.protection == 1);
    m_gnomeShortcut->setChecked(m_settings.gnomeShortcut != 0);
    m_hotKey->setKeySequence(QKeySequence::fromString(QString::fromStdString(m_settings.hotKey), QKeySequence::PortableText));
    // One key is a hot key: a second one typed replaces the first.
    connect(m_hotKey, &QKeySequenceEdit::editingFinished, this, [this] {
        const QKeySequence typed = m_hotKey->keySequence();
        // Only the last key is kept: typing Ctrl+A and then Ctrl+B leaves Ctrl+B.
        if (typed.count() > 1) m_hotKey->setKeySequence(QKeySequence(typed[typed.count() - 1]));
    });
    // Start with the session only together with the notification-area icon.
    m_startup->setEnabled(m_tray->isChecked());
}

QCheckBox* CPreferences::CheckBox(int id) const
{
    return qobject_cast<QCheckBox*>(Control(id));
}

void CPreferences::Layout()
{
    // The tray note takes two lines when it shows: what follows it moves
    // down, and the dialog grows by as much.
    const int note = m_trayNote->isHidden() ? 0 : 8;
    Place(m_generalLabel, 10, 8, 270, 10);
    Place(m_tray, 18, 21, 264, 12);
    Place(m_startup, 18, 36, 264, 12);
    Place(m_trayNote, 18, 48, 264, 8 + note);
    Place(m_cryptLabel, 10, 56 + note, 270, 10);
    Place(m_newFile, 18, 69 + note, 264, 12);
    // In the encryption group, one row below; the rest moves down by as much.
    Place(m_strong, 18, 84 + note, 264, 12);
    Place(m_menuLabel, 10, 104 + note, 270, 10);
    Place(m_contextMenu, 18, 117 + note, 268, 12);
    Place(m_hotKeyLabel, 10, 137 + note, 60, 10);
    Place(m_hotKey, 72, 135 + note, 110, 14);
    Place(m_gnomeShortcut, 18, 151 + note, 264, 12);
    Place(m_hotKeyNote, 18, 165 + note, 264, 16);
    Place(m_changePassword, 10, 185 + note, 110, 18);
    Place(m_ok, 160, 219 + note, 56, 20);
    Place(m_cancel, 224, 219 + note, 56, 20);
    // Skipped on the first call from the constructor, before m_templateHeight is known.
    if (m_templateHeight > 0) setFixedHeight(m_templateHeight + Units().Size(0, note).height());
}

void CPreferences::SetTrayNote(const QString& text)
{
    m_trayNote->setText(text);
    // An empty text hides the note, and Layout takes its room back.
    m_trayNote->setVisible(!text.isEmpty());
    Layout();
}

void CPreferences::SetHotKeyNote(const QString& text)
{
    m_hotKeyNote->setText(text);
    // No Layout is needed here: the hot key note keeps a fixed 16-unit slot whether or not it
    // shows.
    m_hotKeyNote->setVisible(!text.isEmpty());
}

void CPreferences::OfferGnomeShortcut(bool offer)
{
    // Once on, the option stays in sight so that it can be turned off.
    m_gnomeShortcut->setVisible(offer || m_settings.gnomeShortcut != 0);
}

void CPreferences::OnTrayClicked(bool checked)
{
    // clicked fires only on a user's click, so the settings loaded in the constructor are left
    // alone; unchecking the tray also unchecks start-with-session.
    m_startup->setChecked(checked);
    m_startup->setEnabled(checked);
}

void CPreferences::OnChangePassword()
{
    // Its result does not matter here: a new password is stored by the
    // password dialog itself and stands whatever this dialog ends with.
    CSetPassword dialog(true, this, m_settings, m_session);
    dialog.exec();
}

CPreferences::~CPreferences() = default;

void CPreferences::ApplyProtection()
{
    const bool strong = m_strong->isChecked();
    // An unchanged box needs no password and writes nothing.
    if (strong == (m_settings.protection == 1))
        return;
    if (!tervax::ArchiveKeys::PasswordIsSet(m_settings)) {
        // The key would be sealed under an empty password.
        m_strong->setChecked(!strong);
        CMessageBox::Show(this, QString::fromUtf8(tervax::kProductName), QString::fromUtf8(kSetPasswordFirst),
                          CMessageBox::Icon::Information);
        return;
    }
    CPassword ask(this, m_settings, m_session);
    if (ask.exec() != QDialog::Accepted) {
        m_strong->setChecked(!strong);
        return;
    }
    // The copy restores every field if the save below fails.
    const CTervaxSettings before = m_settings;
    CZipSecret key;
    bool created = false;
    if (strong)
        tervax::ArchiveKeys::EnableStrong(m_settings, ask.AcceptedPassword(), key, created);
    else
        tervax::ArchiveKeys::DisableStrong(m_settings, m_session.Copy());
    // The key is on disk before any archive is made with it.
    if (!m_settings.wrappedKey.empty() && !m_settings.SaveKeys()) {
        m_settings = before;
        m_strong->setChecked(!strong);
        CMessageBox::Show(this, QString::fromUtf8(tervax::kProductName),
                          QStringLiteral("The settings cannot be written, so the protection was not changed."),
                          CMessageBox::Icon::Information);
        return;
    }
    if (created) {
        // The recovery key is shown while key still holds it; it is moved into the session only
        // afterwards.
        CRecoveryKeyDialog shown(this, key.View());
        shown.exec();
        m_session.Set(std::move(key));
    }
}

void CPreferences::accept()
{
    const QKeySequence hotKey = m_hotKey->keySequence();
    if (!hotKey.isEmpty() && !GlobalHotKey::CanGrab(hotKey)) {
        CMessageBox::Show(this, QString::fromUtf8(tervax::kProductName), QString::fromUtf8(kHotKeyNeedsModifier),
                          CMessageBox::Icon::Information);
        m_hotKey->setFocus();
        // A refused hot key leaves the dialog open with nothing applied, protection included.
        return;
    }
    // A protection switch that fails or is cancelled only puts its box back; the other options are
    // still stored.
    ApplyProtection();
    const std::string hotKeyText =
        hotKey.isEmpty() ? std::string() : QKeySequence(hotKey[0]).toString(QKeySequence::PortableText).toStdString();
    m_settings.hotKey = hotKeyText;
    m_settings.newFile = m_newFile->isChecked() ? 1 : 0;
    m_settings.contextMenu = m_contextMenu->isChecked() ? 1 : 0;
    m_settings.tray = m_tray->isChecked() ? 1 : 0;
    m_settings.startup = m_startup->isChecked() ? 1 : 0;
    // A hidden GNOME option leaves its stored value as it was.
    if (!m_gnomeShortcut->isHidden()) m_settings.gnomeShortcut = m_gnomeShortcut->isChecked() ? 1 : 0;

    // Applied whatever the previous state, so OK also repairs entries that
    // someone else removed.
    tervax::shell::CSystemEntries entries(m_settings.programPath);
    entries.ApplyStartAtLogon(m_startup->isChecked());
    entries.ApplyContextMenu(m_contextMenu->isChecked());

    CBannerDialog::accept();
}
