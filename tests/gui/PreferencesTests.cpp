// The preferences dialog, offscreen: its texts, the coupling of the tray and
// start-up boxes, OK and Cancel with the system entries they write, and the
// password change that stands after Cancel.
#include "core/CTervaxSettings.h"
#include "platform/Registry.h"
#include "platform/WindowsVersion.h"
#include "platform/XdgDirs.h"
#include "core/CMD5.h"
#include "gui/CPreferences.h"
#include "gui/controls/CKCSideBannerWnd.h"
#include "core/ArchiveKeys.h"
#include "core/RecoveryKey.h"
#include "core/SessionKey.h"
#include "gui/CPassword.h"
#include "gui/CRecoveryKeyDialog.h"
#include "gui/controls/CMessageBox.h"
#include "gui/CSetPassword.h"
#include "support/TestEnv.h"
#include "gui/controls/CHButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace fs = std::filesystem;
using platform::Hive;
using tervax::test::IsolatedHome;

namespace {

// Registry key under LocalMachine whose "Startup" value holds the start-up command.
constexpr const char* kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Shell verb key under ClassesRoot for the context-menu entry; its "command" subkey holds the
// command line.
constexpr const char* kVerb = "*\\shell\\Tervax_EncryptDecrypt";
// Put into the settings so the written commands can be predicted exactly.
constexpr const char* kProgram = "/opt/tervax/bin/tervax";

// Returns nullopt when the key cannot be opened, the value is absent or it is not a string, so all
// three look the same to the tests.
std::optional<std::string> RegString(Hive hive, const std::string& key, const std::string& name)
{
    platform::RegKey k;
    platform::RegValue v;
    if (k.Open(hive, key) != platform::kRegSuccess || k.QueryValue(name, v) != platform::kRegSuccess ||
        v.type != platform::RegType::String)
        return std::nullopt;
    return v.text;
}

bool KeyExists(Hive hive, const std::string& key)
{
    platform::RegKey k;
    return k.Open(hive, key) == platform::kRegSuccess;
}

// Hex digest by the project's CMD5, in the form the settings store.
std::string Md5(const std::string& text)
{
    CMD5 md5;
    md5.Compute(text);
    return md5.HexDigest();
}

// Each test runs in its own isolated home with fresh settings. home is declared before settings,
// so the settings are built inside that isolation.
class Preferences : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Dropping the registry cache stops values from an earlier test showing through.
        platform::ResetRegistryCache();
        // Tests default to the non-6.0 behaviour; the one that needs 6.0 turns it on, and TearDown
        // turns it off again.
        platform::SetWindows60ForTests(false);
        settings.programPath = kProgram;
    }
    void TearDown() override
    {
        platform::SetWindows60ForTests(false);
        platform::ResetRegistryCache();
    }

    // Clicks a box only when its state differs, so each change goes through the same handlers as a
    // user's click. The tray box goes first because toggling it also sets the start-up box.
    void SetBoxes(CPreferences& dlg, bool tray, bool startup, bool newFile, bool contextMenu)
    {
        if (dlg.CheckBox(CPreferences::IDC_TRAY)->isChecked() != tray)
            dlg.CheckBox(CPreferences::IDC_TRAY)->click();
        if (dlg.CheckBox(CPreferences::IDC_STARTUP)->isChecked() != startup)
            dlg.CheckBox(CPreferences::IDC_STARTUP)->click();
        if (dlg.CheckBox(CPreferences::IDC_NEW_FILE)->isChecked() != newFile)
            dlg.CheckBox(CPreferences::IDC_NEW_FILE)->click();
        if (dlg.CheckBox(CPreferences::IDC_CONTEXT_MENU)->isChecked() != contextMenu)
            dlg.CheckBox(CPreferences::IDC_CONTEXT_MENU)->click();
    }

    // The autostart entry: <config home>/autostart/<program name>.desktop.
    fs::path AutostartFile() const
    {
        return home.configHome() / "autostart" / (platform::ProgramName() + ".desktop");
    }
    // The file-manager service menu written for the context-menu option.
    fs::path ServiceMenu() const { return home.dataHome() / "kio/servicemenus/tervax-encryptdecrypt.desktop"; }

    IsolatedHome home;
    CTervaxSettings settings{"tervax"};
};

// Each control is found by its numeric id, which is also its objectName; its text is read from the
// button or label it is.
TEST_F(Preferences, ShowsTheTemplateTexts)
{
    CPreferences dlg(nullptr, settings);
    EXPECT_EQ(dlg.windowTitle(), "Tervax Security");
    const struct {
        int id;
        const char* text;
    } texts[] = {
        {1052, "General"},
        {1051, "Activer l'icône à la barre des taches"},
        {1057, "Charger Tervax security au démarrage Windows"},
        {1031, "Cryptage / Décryptage"},
        {1032, "Supprimer le fichier d'origine après le traitement"},
        {1033, "Menu Contextuel"},
        {1034, "Intégrer Tervax security dans le menu sur le clique droit de la souris"},
        {1058, "Changer le mot de passe"},
        {1, "OK"},
        {2, "Annuler"},
    };
    for (const auto& t : texts) {
        QWidget* w = dlg.Control(t.id);
        ASSERT_NE(w, nullptr) << t.id;
        EXPECT_EQ(w->objectName(), QString::number(t.id));
        const QString shown = qobject_cast<QAbstractButton*>(w) ? qobject_cast<QAbstractButton*>(w)->text()
                                                                 : qobject_cast<QLabel*>(w)->text();
        EXPECT_EQ(shown, QString::fromUtf8(t.text)) << t.id;
    }
}

TEST_F(Preferences, StartsFromTheSettings)
{
    // Each row gives the four stored flags; the boxes must mirror them and start-up is enabled
    // only when tray is set.
    const struct {
        int newFile, contextMenu, tray, startup;
    } cases[] = {{0, 0, 1, 0}, {1, 1, 1, 1}, {1, 0, 0, 0}, {0, 1, 0, 1}};
    for (const auto& c : cases) {
        settings.newFile = c.newFile;
        settings.contextMenu = c.contextMenu;
        settings.tray = c.tray;
        settings.startup = c.startup;
        CPreferences dlg(nullptr, settings);
        EXPECT_EQ(dlg.CheckBox(1032)->isChecked(), c.newFile != 0);
        EXPECT_EQ(dlg.CheckBox(1034)->isChecked(), c.contextMenu != 0);
        EXPECT_EQ(dlg.CheckBox(1051)->isChecked(), c.tray != 0);
        EXPECT_EQ(dlg.CheckBox(1057)->isChecked(), c.startup != 0);
        EXPECT_EQ(dlg.CheckBox(1057)->isEnabled(), c.tray != 0);
    }
}

// Turning the tray off unchecks and disables start-up; turning it on again checks and enables
// start-up even though the stored value was 0.
TEST_F(Preferences, StartUpFollowsTheTrayBox)
{
    settings.tray = 1;
    settings.startup = 0;
    CPreferences dlg(nullptr, settings);
    QCheckBox* tray = dlg.CheckBox(1051);
    QCheckBox* startup = dlg.CheckBox(1057);

    // off
    tray->click();  // off
    EXPECT_FALSE(startup->isChecked());
    EXPECT_FALSE(startup->isEnabled());
    tray->click();  // on again
    EXPECT_TRUE(startup->isChecked());
    EXPECT_TRUE(startup->isEnabled());
    startup->click();  // the user may still leave start-up off
    EXPECT_FALSE(startup->isChecked());
    EXPECT_TRUE(tray->isChecked());
}

// OK stores all four boxes, then adds or removes the start-up value, the shell verb, the autostart
// file and the service menu to match them.
TEST_F(Preferences, OkStoresTheSettingsAndWritesTheEntries)
{
    {
        // A foreign value in the Run key, which must survive removing "Startup".
        platform::RegKey run;
        ASSERT_EQ(run.Create(Hive::LocalMachine, kRun), platform::kRegSuccess);
        run.SetString("Other", "other");
    }
    CPreferences on(nullptr, settings);
    SetBoxes(on, true, true, true, true);
    // The first dialog closes by its OK button, the second by accept(); both store.
    static_cast<QAbstractButton*>(on.Control(CPreferences::IDOK_BUTTON))->click();
    EXPECT_EQ(on.result(), QDialog::Accepted);
    EXPECT_EQ(settings.tray, 1);
    EXPECT_EQ(settings.startup, 1);
    EXPECT_EQ(settings.newFile, 1);
    EXPECT_EQ(settings.contextMenu, 1);
    // The written command lines are compared byte for byte.
    EXPECT_EQ(RegString(Hive::LocalMachine, kRun, "Startup"), std::string("\"") + kProgram + "\" -startup");
    EXPECT_EQ(RegString(Hive::ClassesRoot, kVerb, ""), "Verrouiller/Déverrouiller avec Tervax Security");
    EXPECT_EQ(RegString(Hive::ClassesRoot, std::string(kVerb) + "\\command", ""),
              std::string("\"") + kProgram + "\"-path:\"%1\"");
    EXPECT_TRUE(fs::exists(AutostartFile()));
    EXPECT_TRUE(fs::exists(ServiceMenu()));

    // Built from the settings just stored, so all four boxes start checked and are turned off.
    CPreferences off(nullptr, settings);
    SetBoxes(off, false, false, false, false);
    off.accept();
    EXPECT_EQ(settings.tray, 0);
    EXPECT_EQ(settings.startup, 0);
    EXPECT_EQ(settings.newFile, 0);
    EXPECT_EQ(settings.contextMenu, 0);
    EXPECT_EQ(RegString(Hive::LocalMachine, kRun, "Startup"), std::nullopt);
    EXPECT_EQ(RegString(Hive::LocalMachine, kRun, "Other"), "other");
    EXPECT_FALSE(KeyExists(Hive::ClassesRoot, kVerb));
    EXPECT_FALSE(fs::exists(AutostartFile()));
    EXPECT_FALSE(fs::exists(ServiceMenu()));
}

// Accepting with nothing changed still rewrites the autostart file and the shell verb deleted
// outside the program.
TEST_F(Preferences, OkRepairsEntriesRemovedBySomeoneElse)
{
    settings.tray = settings.startup = settings.contextMenu = 1;
    CPreferences first(nullptr, settings);
    first.accept();
    fs::remove(AutostartFile());
    {
        platform::RegKey shell;
        ASSERT_EQ(shell.Open(Hive::ClassesRoot, "*\\shell"), platform::kRegSuccess);
        shell.DeleteTree("Tervax_EncryptDecrypt");
    }
    CPreferences again(nullptr, settings);  // nothing changed in the dialog
    again.accept();
    EXPECT_TRUE(fs::exists(AutostartFile()));
    EXPECT_TRUE(KeyExists(Hive::ClassesRoot, std::string(kVerb) + "\\command"));
}

// Cancel keeps the settings at their starting values (tray 1, the others 0) and writes nothing at
// all.
TEST_F(Preferences, CancelChangesNothing)
{
    CPreferences dlg(nullptr, settings);
    SetBoxes(dlg, false, false, true, true);
    static_cast<QAbstractButton*>(dlg.Control(CPreferences::IDCANCEL_BUTTON))->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(settings.tray, 1);
    EXPECT_EQ(settings.startup, 0);
    EXPECT_EQ(settings.newFile, 0);
    EXPECT_EQ(settings.contextMenu, 0);
    // No hive file and no kio folder exist, so not even an empty key was created.
    EXPECT_FALSE(fs::exists(platform::HiveFilePath(Hive::ClassesRoot)));
    EXPECT_FALSE(fs::exists(platform::HiveFilePath(Hive::LocalMachine)));
    EXPECT_FALSE(fs::exists(home.dataHome() / "kio"));
}

// With the 6.0 flag set the context-menu choice is stored in the settings, but neither the shell
// verb nor the service menu is written.
TEST_F(Preferences, ContextMenuIsOnlyStoredOnWindows60)
{
    platform::SetWindows60ForTests(true);
    CTervaxSettings old{"tervax"};
    old.programPath = kProgram;
    CPreferences dlg(nullptr, old);
    SetBoxes(dlg, true, false, false, true);
    dlg.accept();
    EXPECT_EQ(old.contextMenu, 1);
    EXPECT_FALSE(KeyExists(Hive::ClassesRoot, kVerb));
    EXPECT_FALSE(fs::exists(ServiceMenu()));
}

// The change-password button opens the set-password dialog in change mode and stores the new
// digest at once, so a later Cancel of the preferences does not undo it.
TEST_F(Preferences, APasswordChangedHereStandsAfterCancel)
{
    settings.passwordDigest = Md5("old secret");
    CPreferences dlg(nullptr, settings);
    bool seen = false;
    // Runs inside the modal loop that the button click opens; if no set-password dialog is active
    // it leaves `seen` false and the test fails.
    QTimer::singleShot(0, [&] {
        auto* change = qobject_cast<CSetPassword*>(QApplication::activeModalWidget());
        if (!change)
            return;
        seen = change->IsChangeMode();
        change->CurrentEdit()->setText("old secret");
        change->NewEdit()->setText("new secret");
        change->ConfirmEdit()->setText("new secret");
        change->accept();
    });
    static_cast<QAbstractButton*>(dlg.Control(CPreferences::IDC_CHANGE_PASSWORD))->click();
    EXPECT_TRUE(seen);
    EXPECT_EQ(settings.passwordDigest, Md5("new secret"));

    dlg.reject();
    EXPECT_EQ(settings.passwordDigest, Md5("new secret"));
}

// Turning strong protection on asks for the program password, shows a new recovery key once,
// stores the key sealed under that password and drops the digest.
TEST_F(Preferences, StrongProtectionAsksThePasswordAndShowsTheKeyOnce)
{
    settings.passwordDigest = Md5("old secret");
    tervax::SessionKey session;
    std::string shownKey;
    bool okWasDisabled = false, closeWasRefused = false;
    std::string copied;
    // Answers the password prompt with `password` (or cancels it) and
    // confirms the recovery key dialog.
    auto answer = [&](const char* password) {
        // A repeating 20 ms timer, since the prompt and then the recovery-key dialog each open in
        // turn from inside accept() below.
        auto* timer = new QTimer(QApplication::instance());
        // `password` is captured by value; the other captures are locals of the test, which
        // outlive every firing.
        QObject::connect(timer, &QTimer::timeout, [&, timer, password] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* ask = qobject_cast<CPassword*>(modal)) {
                // A null password means cancel the prompt; the timer then stops, since no key
                // dialog follows.
                if (!password) {
                    ask->reject();
                    timer->deleteLater();
                    return;
                }
                ask->CurrentEdit()->setText(password);
                ask->accept();
            } else if (auto* keyDialog = qobject_cast<CRecoveryKeyDialog*>(modal)) {
                shownKey = keyDialog->KeyEdit()->text().toStdString();
                okWasDisabled = !keyDialog->OkButton()->isEnabled();
                keyDialog->reject();
                closeWasRefused = keyDialog->isVisible();
                keyDialog->CopyButton()->click();
                copied = QGuiApplication::clipboard()->text().toStdString();
                keyDialog->SavedBox()->click();
                keyDialog->OkButton()->click();
                // deleteLater stops further firings once the last dialog has been answered.
                timer->deleteLater();
            }
        });
        timer->start(20);
    };

    {
        CPreferences dlg(nullptr, settings, &session);
        EXPECT_EQ(dlg.CheckBox(CPreferences::IDC_STRONG)->text(), "Strong protection (AES-256)");
        EXPECT_FALSE(dlg.CheckBox(CPreferences::IDC_STRONG)->isChecked());
        dlg.CheckBox(CPreferences::IDC_STRONG)->click();
        answer("old secret");
        // Checking the box does nothing until accept(), which opens the prompt and then the key
        // dialog answered by the timer.
        dlg.accept();
    }
    EXPECT_TRUE(okWasDisabled);
    EXPECT_TRUE(closeWasRefused);
    EXPECT_EQ(copied, shownKey);
    // A non-empty result of Normalise shows the text the dialog showed has the form of a recovery
    // key.
    ASSERT_FALSE(tervax::RecoveryKey::Normalise(shownKey).Empty()) << shownKey;
    EXPECT_EQ(session.Copy().View(), shownKey);
    EXPECT_EQ(settings.protection, 1);
    EXPECT_EQ(settings.passwordDigest, "");
    // Stored at once, and only sealed: the digest is gone.
    platform::ResetRegistryCache();
    CTervaxSettings stored{"tervax"};
    stored.LoadKeys();
    // No "Password" value is left under the settings key.
    EXPECT_FALSE(RegString(Hive::CurrentUser, CTervaxSettings::KeyPath(), "Password"));
    CZipSecret opened;
    ASSERT_TRUE(tervax::ArchiveKeys::Verify(stored, "old secret", &opened));
    EXPECT_EQ(opened.View(), shownKey);
    // The stored wrapped key does not contain the recovery key as plain text.
    EXPECT_EQ(stored.wrappedKey.find(shownKey), std::string::npos);

    // Back to classic without the password: nothing changes.
    {
        // Starts from the strong state; unchecking and then cancelling the prompt keeps protection
        // at 1.
        CPreferences dlg(nullptr, settings, &session);
        EXPECT_TRUE(dlg.CheckBox(CPreferences::IDC_STRONG)->isChecked());
        dlg.CheckBox(CPreferences::IDC_STRONG)->click();
        answer(nullptr);
        dlg.accept();
    }
    EXPECT_EQ(settings.protection, 1);

    // Without a program password there is nothing to seal the key under.
    CTervaxSettings unguarded{"tervax"};
    // Fresh settings without a program password: enabling strong protection is refused with
    // kSetPasswordFirst, the box is unchecked again, and no key is made.
    std::vector<std::string> shown;
    CMessageBox::ScopedPresenter record(
        [&](QWidget*, const QString&, const QString& text, CMessageBox::Icon) { shown.push_back(text.toStdString()); });
    {
        CPreferences dlg(nullptr, unguarded, &session);
        dlg.CheckBox(CPreferences::IDC_STRONG)->click();
        dlg.accept();
        EXPECT_FALSE(dlg.CheckBox(CPreferences::IDC_STRONG)->isChecked());
    }
    EXPECT_EQ(shown, std::vector<std::string>{CPreferences::kSetPasswordFirst});
    EXPECT_EQ(unguarded.protection, 0);
    EXPECT_TRUE(unguarded.wrappedKey.empty());
}

// The hot-key field starts at Ctrl+L; another combination or none at all is stored, while a key
// without a modifier is refused with one message and the old Ctrl+L kept.
TEST_F(Preferences, HotKeyFieldStoresAnotherKeyOrNoneAndRefusesAPlainKey)
{
    std::vector<std::string> shown;
    CMessageBox::ScopedPresenter record(
        [&](QWidget*, const QString&, const QString& text, CMessageBox::Icon) { shown.push_back(text.toStdString()); });
    const struct {
        // typed: null means the field is left as it starts.
        const char* typed;  // null: left as it was
        const char* stored;
        bool accepted;
    } cases[] = {
        {nullptr, "Ctrl+L", true}, {"Ctrl+Alt+L", "Ctrl+Alt+L", true}, {"Meta+L", "Meta+L", true},
        {"", "", true},            {"L", "Ctrl+L", false},
    };
    for (const auto& c : cases) {
        CTervaxSettings fresh{"tervax"};
        fresh.programPath = kProgram;
        // Cleared per case, so the count below covers this dialog only.
        shown.clear();
        CPreferences dlg(nullptr, fresh);
        QKeySequenceEdit* field = dlg.HotKeyEdit();
        EXPECT_EQ(field->keySequence().toString(QKeySequence::PortableText), "Ctrl+L");
        if (c.typed) field->setKeySequence(QKeySequence::fromString(c.typed, QKeySequence::PortableText));
        dlg.show();
        dlg.accept();
        // A refused key keeps the dialog from being accepted.
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted) << c.stored;
        EXPECT_EQ(fresh.hotKey, c.stored);
        EXPECT_EQ(shown.size(), c.accepted ? 0u : 1u) << c.stored;
    }
}

// Both notes stay hidden until a text is set for them; the hot-key label's buddy is the hot-key
// field.
TEST_F(Preferences, NotesSayWhatTheDesktopDoesNotOffer)
{
    CPreferences dlg(nullptr, settings);
    dlg.show();
    for (int id : {CPreferences::IDC_TRAY_NOTE, CPreferences::IDC_HOT_KEY_NOTE})
        EXPECT_FALSE(dlg.Control(id)->isVisible()) << id;
    dlg.SetTrayNote("no tray");
    dlg.SetHotKeyNote("no hot key");
    for (int id : {CPreferences::IDC_TRAY_NOTE, CPreferences::IDC_HOT_KEY_NOTE})
        EXPECT_TRUE(dlg.Control(id)->isVisible()) << id;
    EXPECT_EQ(qobject_cast<QLabel*>(dlg.Control(CPreferences::IDC_HOT_KEY_NOTE))->text(), "no hot key");
    EXPECT_EQ(qobject_cast<QLabel*>(dlg.Control(CPreferences::IDC_HOT_KEY_LABEL))->buddy(), dlg.HotKeyEdit());
}

// Notes long enough to wrap make the dialog taller; each note gets the height its text needs,
// overlaps no other visible direct child except the banner, and the OK button stays inside the
// dialog.
TEST_F(Preferences, TwoLineNotesFitAndOverlapNothing)
{
    const QString twoLines = QStringLiteral("No notification area shows the icon here. GNOME shows one with the "
                                            "AppIndicator extension (gnome-shell-extension-appindicator).");
    CPreferences dlg(nullptr, settings);
    // Offering the GNOME shortcut adds its box, so the layout is tried with every optional row in
    // place.
    dlg.OfferGnomeShortcut(true);
    const int before = dlg.height();
    dlg.SetTrayNote(twoLines);
    dlg.SetHotKeyNote(twoLines);
    dlg.show();
    EXPECT_GT(dlg.height(), before);
    for (const int id : {CPreferences::IDC_TRAY_NOTE, CPreferences::IDC_HOT_KEY_NOTE}) {
        auto* note = qobject_cast<QLabel*>(dlg.Control(id));
        // heightForWidth is the height the wrapped text needs at the note's width; a larger value
        // would mean cut-off lines.
        EXPECT_LE(note->heightForWidth(note->width()), note->height()) << id;  // not clipped
        for (QWidget* other : dlg.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (other == note || !other->isVisible() || other->isWindow() ||
                other == static_cast<QWidget*>(dlg.Banner()))
                continue;
            EXPECT_FALSE(note->geometry().intersects(other->geometry())) << id << " " << other->objectName().toStdString();
        }
    }
    EXPECT_LE(dlg.Control(CPreferences::IDOK_BUTTON)->geometry().bottom(), dlg.height());
}

// The GNOME shortcut box is shown only where offered or already on; a box out of sight is never
// stored as checked, and one already on stays in sight so it can be turned off.
TEST_F(Preferences, TheGnomeShortcutIsOfferedWhereGnomeCanHoldTheKey)
{
    for (const bool offered : {false, true}) {
        CTervaxSettings fresh{"tervax"};
        fresh.programPath = kProgram;
        CPreferences dlg(nullptr, fresh);
        dlg.OfferGnomeShortcut(offered);
        dlg.show();
        QCheckBox* box = dlg.CheckBox(CPreferences::IDC_GNOME_SHORTCUT);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isVisible(), offered);
        EXPECT_EQ(box->text(), CPreferences::kGnomeShortcut);
        // Checked in code even when hidden: the stored value must follow visibility, not this
        // state.
        box->setChecked(true);  // not in sight: not the user's choice
        dlg.accept();
        EXPECT_EQ(fresh.gnomeShortcut, offered ? 1 : 0);
    }
    // Once on, it stays in sight to be turned off.
    CTervaxSettings on{"tervax"};
    on.programPath = kProgram;
    on.gnomeShortcut = 1;
    CPreferences dlg(nullptr, on);
    // Not offered, yet visible because the setting is already 1.
    dlg.OfferGnomeShortcut(false);
    dlg.show();
    QCheckBox* box = dlg.CheckBox(CPreferences::IDC_GNOME_SHORTCUT);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);
    dlg.accept();
    EXPECT_EQ(on.gnomeShortcut, 0);
}

// Each option box is at least as wide as its text needs; then the dialog is saved as a picture for
// review.
TEST_F(Preferences, ScreenshotForReview)
{
    // The context-menu box is checked so the picture shows a checked box.
    settings.contextMenu = 1;
    CPreferences dlg(nullptr, settings);
    // Every text fits the template's width.
    for (int id : {1051, 1057, 1032, 1034}) {
        QCheckBox* box = dlg.CheckBox(id);
        // sizeHint().width() is what the text needs; a narrower box would clip it.
        EXPECT_GE(box->width(), box->sizeHint().width()) << id;
    }
    const QString folder = QDir::currentPath() + "/screenshots";
    ASSERT_TRUE(QDir().mkpath(folder));
    dlg.show();
    EXPECT_TRUE(dlg.grab().save(folder + "/preferences.png"));
}

}  // namespace
