// The password dialogs, driven offscreen: every rule and message, the
// fields cleared and the focus after a refusal, both modes of the
// set-password dialog and the first-run path of the password prompt.
#include "core/ArchiveKeys.h"
#include "core/PasswordDelay.h"
#include "core/RecoveryKey.h"
#include "core/SessionKey.h"
#include "gui/CRecoverDialog.h"
#include "gui/CRecoveryKeyDialog.h"
#include "zip/ZipArchive.h"
#include "gui/CPassword.h"
#include "platform/Registry.h"
#include "gui/CSetPassword.h"
#include "support/TestEnv.h"
#include "gui/controls/CHButton.h"
#include "gui/controls/CKCSideBannerWnd.h"
#include "gui/controls/CMessageBox.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// One message box as the recorder saw it: the caption, text and icon handed to the presenter, in
// the order they arrived.
struct Shown {
    QString caption;
    QString text;
    CMessageBox::Icon icon;
};

// Records the message boxes instead of opening them.
class MessageRecorder {
public:
    // The ScopedPresenter routes every message box shown while this recorder lives into m_shown,
    // so a refusal can be checked without a modal box blocking the test.
    MessageRecorder()
        : m_scope([this](QWidget*, const QString& caption, const QString& text, CMessageBox::Icon icon) {
              m_shown.push_back({caption, text, icon});
          })
    {
    }
    const std::vector<Shown>& shown() const { return m_shown; }

private:
    // Declared before m_scope, so it is built first and destroyed last; the presenter's callback
    // writes here through `this` and must never outlive it.
    std::vector<Shown> m_shown;
    CMessageBox::ScopedPresenter m_scope;
};

// MD5 of the bytes by the system's md5sum, as the stored digest must be.
std::string PeerMd5(const std::string& bytes)
{
    // Writing the bytes to a file and feeding it through stdin hashes exactly those bytes, with no
    // newline that an echo would add.
    tervax::test::TempDir dir;
    tervax::test::writeFile(dir / "input", bytes);
    std::string out;
    // EXPECT rather than ASSERT because the helper returns a value; a failed run marks the test
    // failed and the substring below still runs.
    EXPECT_EQ(tervax::test::runCommand("md5sum < '" + (dir / "input").string() + "'", &out), 0);
    // md5sum prints 32 lowercase hex digits followed by " -"; only the digits are kept, the form
    // the dialogs compare with.
    return out.substr(0, 32);
}

// The explicit size makes the whole byte string count as UTF-8, so multi-byte cases such as `e`
// below reach the edits intact.
QString Q(const std::string& bytes) { return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())); }

// A count of zero or less gives an empty string.
std::string Repeat(const std::string& unit, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

// isVisibleTo asks whether the control would be visible once the dialog is shown, so it works on
// dialogs that were never shown.
bool Shows(const CPasswordDialog& dialog, int id) { return dialog.Control(id)->isVisibleTo(&dialog); }

// Copied into std::string so recorded texts can be compared after toStdString().
const std::string kWrong = CPasswordDialog::kWrongPassword;
const std::string kMismatch = CPasswordDialog::kMismatch;
const std::string kShort = CPasswordDialog::kTooShort;
const std::string kLong = CPasswordDialog::kTooLong;

}  // namespace

// Pins each message byte for byte, since every test below compares against these constants rather
// than literals.
TEST(PasswordDialogs, MessageTextsAreExact)
{
    EXPECT_EQ(kWrong, "You used an incorrect password.\nPassword is Case-sensitive; make sure the Caps lock is off. "
                      "Avoid any typos next time you try.");
    EXPECT_EQ(kMismatch, "Password doen't match. Please set a new password again. Make sure you do not forget your "
                         "password.");
    EXPECT_EQ(kShort, "Password length should be at least 4 characters !");
    EXPECT_EQ(kLong, "Password length should be maximum 56 characters!");
}

TEST(PasswordDialogs, TemplateTextsAndLook)
{
    std::string digest;
    // Change mode with an empty digest: only the fixed texts and look are checked here, not any
    // password.
    CSetPassword dialog(true, nullptr, digest);
    EXPECT_EQ(dialog.windowTitle(), "Tervax Security");
    EXPECT_FALSE(dialog.windowIcon().isNull());
    // Each label id with the exact text the template gives it.
    const std::pair<int, const char*> labels[] = {
        {1016, "Entrer le mot de passe actuel:"},
        {1014, "Définir un nouveau mot de passe :"},
        {1013, "Entrez de nouveau pour confirmer :"},
    };
    for (const auto& [id, text] : labels)
        EXPECT_EQ(qobject_cast<QLabel*>(dialog.Control(id))->text(), QString::fromUtf8(text)) << id;
    EXPECT_EQ(dialog.OkButton()->text(), "OK");
    EXPECT_EQ(dialog.CancelButton()->text(), "Annuler");
    EXPECT_FALSE(dialog.OkButton()->icon().isNull());
    EXPECT_FALSE(dialog.CancelButton()->icon().isNull());
    for (QLineEdit* edit : {dialog.CurrentEdit(), dialog.NewEdit(), dialog.ConfirmEdit()}) {
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        EXPECT_GE(edit->maxLength(), 100000);  // no limit while typing
        EXPECT_EQ(edit->text(), "");
    }
    ASSERT_NE(dialog.Banner(), nullptr);
    EXPECT_EQ(dialog.Banner()->GetTitle(), "Tervax Security");
    EXPECT_EQ(dialog.Banner()->GetText(), QString::fromUtf8("Verrouiller/Déverrouiller vos fichiers et dossiers facilement !"));
    EXPECT_EQ(dialog.Banner()->GetColBkg(), QColor(82, 134, 159));
    EXPECT_EQ(dialog.Banner()->GetColBkg2(), QColor(82, 159, 89));
    EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor(Qt::white));
}

// Per dialog: `current` is whether ids 1016 and 1015 (the current-password row) show, `fresh` is
// whether the new and confirm rows 1014, 1011, 1013, 1012 show, and `focus` is the widget focused
// first. First run hides the current row, so focus starts at the new edit.
TEST(PasswordDialogs, VisibleControlsAndFirstFocusPerDialog)
{
    std::string digest = PeerMd5("secret");
    CSetPassword firstRun(false, nullptr, digest);
    CSetPassword change(true, nullptr, digest);
    CPassword ask(nullptr, digest);
    struct Case {
        const CPasswordDialog* dialog;
        bool current;
        bool fresh;
        QWidget* focus;
    } cases[] = {
        {&firstRun, false, true, firstRun.NewEdit()},
        {&change, true, true, change.CurrentEdit()},
        {&ask, true, false, ask.CurrentEdit()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Shows(*c.dialog, 1016), c.current);
        EXPECT_EQ(Shows(*c.dialog, 1015), c.current);
        for (int id : {1014, 1011, 1013, 1012})
            EXPECT_EQ(Shows(*c.dialog, id), c.fresh) << id;
        // Ids 1 and 2 are the OK and Cancel buttons, shown in every mode.
        EXPECT_TRUE(Shows(*c.dialog, 1));
        EXPECT_TRUE(Shows(*c.dialog, 2));
        EXPECT_EQ(c.dialog->focusWidget(), c.focus);
    }
}

// The change dialog shows all three fields, so its height and offsets are the reference that the
// smaller dialogs must match once their hidden rows are removed.
TEST(PasswordDialogs, HiddenFieldsLeaveNoGap)
{
    std::string digest = PeerMd5("secret");
    CSetPassword firstRun(false, nullptr, digest);
    CSetPassword change(true, nullptr, digest);
    CPassword ask(nullptr, digest);
    const int full = change.height();
    const CPasswordDialog* dialogs[] = {&firstRun, &change, &ask};
    for (const CPasswordDialog* dialog : dialogs) {
        // The first shown field sits where the template's first one does,
        // and the buttons follow the last one at the template's distance.
        QLineEdit* first = dialog->CurrentEdit()->isVisibleTo(dialog) ? dialog->CurrentEdit() : dialog->NewEdit();
        // For the prompt both `first` and `last` are the current edit; for first run they are the
        // new and confirm edits; for change mode, current and confirm.
        QLineEdit* last = dialog->NewEdit()->isVisibleTo(dialog) ? dialog->ConfirmEdit() : dialog->CurrentEdit();
        EXPECT_EQ(first->y(), change.CurrentEdit()->y());
        EXPECT_EQ(dialog->OkButton()->y() - last->geometry().bottom(),
                  change.OkButton()->y() - change.ConfirmEdit()->geometry().bottom());
        // The space from the top of OK to the bottom of the dialog is the same in every mode.
        EXPECT_EQ(dialog->height() - dialog->OkButton()->y(), full - change.OkButton()->y());
    }
    // One field for the prompt, two for first run, three for change mode, so the heights must be
    // strictly ordered.
    EXPECT_LT(ask.height(), firstRun.height());
    EXPECT_LT(firstRun.height(), full);
}

// One row of the rule table: the mode, the three typed texts and the expected message.
struct SetCase {
    const char* name;
    bool changeMode;
    std::string current;
    std::string password;
    std::string confirmation;
    std::string message;  // empty: accepted
};

class SetPasswordRules : public ::testing::TestWithParam<SetCase> {};

// Types all three fields, clicks OK, and checks either acceptance or exactly one refusal with the
// fields and focus reset as a user would see them.
TEST_P(SetPasswordRules, ChecksInOrder)
{
    const SetCase& c = GetParam();
    tervax::PasswordDelay::Succeeded();  // no wait left from the case before
    // A known non-empty digest, so a refusal can be shown to leave it untouched; in change mode
    // "old password" is the right current one.
    const std::string before = PeerMd5("old password");
    std::string digest = before;
    MessageRecorder messages;
    CSetPassword dialog(c.changeMode, nullptr, digest);
    // Shown so that isVisible() after the click tells whether OK closed the dialog.
    dialog.show();
    dialog.CurrentEdit()->setText(Q(c.current));
    dialog.NewEdit()->setText(Q(c.password));
    dialog.ConfirmEdit()->setText(Q(c.confirmation));
    dialog.OkButton()->click();

    if (c.message.empty()) {
        EXPECT_TRUE(messages.shown().empty());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
        // The stored digest is the MD5 of the new password's bytes as typed.
        EXPECT_EQ(digest, PeerMd5(c.password));
        for (QLineEdit* edit : {dialog.CurrentEdit(), dialog.NewEdit(), dialog.ConfirmEdit()})
            EXPECT_EQ(edit->text(), "");  // nothing typed outlives the dialog
        return;
    }
    // Exactly one message per refusal: later checks are not reached once one fails.
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text.toStdString(), c.message);
    EXPECT_EQ(messages.shown()[0].caption, "Tervax Security");
    EXPECT_EQ(messages.shown()[0].icon, CMessageBox::Icon::Information);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(digest, before);
    // The new password is typed again; the current one stays.
    EXPECT_EQ(dialog.NewEdit()->text(), "");
    EXPECT_EQ(dialog.ConfirmEdit()->text(), "");
    EXPECT_EQ(dialog.CurrentEdit()->text(), Q(c.current));
    // Focus returns to the new-password edit so the user can type it again at once.
    EXPECT_EQ(dialog.focusWidget(), dialog.NewEdit());
}

// Lengths are counted in UTF-8 bytes, not characters: two accents make 4 bytes and pass, 28 make
// 56 and pass, 29 make 58 and are refused.
const std::string e = "\xc3\xa9";  // é, two bytes

// The limits are 4 to 56 bytes inclusive. The order of checks is wrong current first (change mode
// only), then mismatch, then length: "ab" against "abc" is reported as a mismatch although both
// are short. In first run whatever is in the current field is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetPasswordRules,
    ::testing::Values(SetCase{"ThreeBytes", false, "", "abc", "abc", kShort},
                      SetCase{"FourBytes", false, "", "abcd", "abcd", ""},
                      SetCase{"Empty", false, "", "", "", kShort},
                      SetCase{"FiftySixBytes", false, "", std::string(56, 'x'), std::string(56, 'x'), ""},
                      SetCase{"FiftySevenBytes", false, "", std::string(57, 'x'), std::string(57, 'x'), kLong},
                      SetCase{"TwoAccentsAreFourBytes", false, "", e + e, e + e, ""},
                      SetCase{"AccentAndLetterAreThreeBytes", false, "", e + "a", e + "a", kShort},
                      SetCase{"TwentyEightAccents", false, "", Repeat(e, 28), Repeat(e, 28), ""},
                      SetCase{"TwentyNineAccents", false, "", Repeat(e, 29), Repeat(e, 29), kLong},
                      SetCase{"OneCharacterDiffers", false, "", "abcdef", "abcdeF", kMismatch},
                      SetCase{"MismatchBeforeLength", false, "", "ab", "abc", kMismatch},
                      SetCase{"FirstRunIgnoresCurrent", false, "anything", "abcd", "abcd", ""},
                      SetCase{"ChangeWithRightCurrent", true, "old password", "new one", "new one", ""},
                      SetCase{"ChangeWithWrongCurrent", true, "Old password", "new one", "new one", kWrong},
                      SetCase{"ChangeWrongCurrentBeforeMismatch", true, "nope", "a", "b", kWrong},
                      SetCase{"ChangeRightCurrentShortNew", true, "old password", "abc", "abc", kShort}),
    [](const ::testing::TestParamInfo<SetCase>& param) { return std::string(param.param.name); });

// Both closing and Cancel reject, and the digest that started empty stays empty.
TEST(PasswordDialogs, SetPasswordCancelAndCloseChangeNothing)
{
    MessageRecorder messages;
    // One recorder serves both passes, so the final check covers both.
    for (bool byClose : {false, true}) {
        std::string digest;
        CSetPassword dialog(false, nullptr, digest);
        dialog.show();
        dialog.NewEdit()->setText("abcdef");
        dialog.ConfirmEdit()->setText("abcdef");
        if (byClose)
            dialog.close();
        else
            dialog.CancelButton()->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(digest, "");
    }
    EXPECT_TRUE(messages.shown().empty());
}

// Only an exact byte match passes: a case change, a missing character, a trailing space and an
// empty field are all refused.
TEST(PasswordDialogs, PromptAcceptsOnlyTheExactPassword)
{
    std::string digest = PeerMd5("Sesame42");
    MessageRecorder messages;
    CPassword dialog(nullptr, digest);
    dialog.show();
    // Counts every message expected so far: two per pass (the refusal and then the wait), ten
    // after the loop.
    int attempts = 0;
    for (const char* wrong : {"sesame42", "SESAME42", "Sesame4", "Sesame42 ", ""}) {
        dialog.CurrentEdit()->setText(wrong);
        dialog.OkButton()->click();
        ++attempts;
        ASSERT_EQ(messages.shown().size(), static_cast<std::size_t>(attempts));
        EXPECT_EQ(messages.shown().back().text.toStdString(), kWrong);
        EXPECT_EQ(dialog.CurrentEdit()->text(), "");
        EXPECT_EQ(dialog.focusWidget(), dialog.CurrentEdit());
        EXPECT_TRUE(dialog.isVisible());
        // The next try comes too soon: it waits its turn, even the right one.
        dialog.CurrentEdit()->setText("Sesame42");
        // Clicked right after a refusal, the right password is not checked at all; the wait
        // message comes instead.
        dialog.OkButton()->click();
        ++attempts;
        ASSERT_EQ(messages.shown().size(), static_cast<std::size_t>(attempts));
        // rfind(..., 0) == 0 tests that the text starts with this prefix, since the wait length
        // that follows may vary.
        EXPECT_EQ(messages.shown().back().text.toStdString().rfind("Wrong passwords were typed: wait ", 0), 0u);
        EXPECT_TRUE(dialog.isVisible());
        tervax::PasswordDelay::Succeeded();  // as if the wait were over
    }
    // With the wait cleared, the right password is accepted and adds no message.
    dialog.CurrentEdit()->setText("Sesame42");
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(messages.shown().size(), static_cast<std::size_t>(attempts));
    EXPECT_EQ(digest, PeerMd5("Sesame42"));  // the prompt never writes it
}

// With strong protection on, the password no longer matches a digest but unseals a wrapped archive
// key into the session, and a change re-wraps that same key under the new password.
TEST(PasswordDialogs, WithAnArchiveKeyThePasswordUnsealsItAndAChangeSealsItAgain)
{
    tervax::test::IsolatedHome home;
    // The registry cache is reset so the settings see only the isolated home.
    platform::ResetRegistryCache();
    CTervaxSettings settings{"tervax"};
    settings.passwordDigest = PeerMd5("Sesame42");
    CZipSecret key;
    bool created = false;
    // `created` reports that a new key was made; the KeyWrapCost is passed as it stands.
    tervax::ArchiveKeys::EnableStrong(settings, "Sesame42", key, created, tervax::KeyWrapCost{10, 8, 1});
    ASSERT_TRUE(created);
    // Enabling strong protection clears the classic digest, so from here only the wrapped key can
    // check a password.
    ASSERT_EQ(settings.passwordDigest, "");
    MessageRecorder messages;

    tervax::SessionKey session;
    CPassword ask(nullptr, settings, session);
    ask.show();
    ask.CurrentEdit()->setText("sesame42");
    ask.OkButton()->click();
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown().back().text.toStdString(), kWrong);
    // A wrong password leaves the session empty.
    EXPECT_TRUE(session.Empty());
    tervax::PasswordDelay::Succeeded();  // as if the wait after it were over
    ask.CurrentEdit()->setText("Sesame42");
    ask.OkButton()->click();
    EXPECT_EQ(ask.result(), QDialog::Accepted);
    // The right password puts into the session the very key created above.
    EXPECT_EQ(session.Copy().View(), key.View());

    // This constructor takes the settings and the session, so the change works on the wrapped key,
    // not on a digest.
    CSetPassword change(true, nullptr, settings, session);
    change.show();
    change.CurrentEdit()->setText("Sesame42");
    change.NewEdit()->setText("Open sesame");
    change.ConfirmEdit()->setText("Open sesame");
    change.OkButton()->click();
    EXPECT_EQ(change.result(), QDialog::Accepted);
    EXPECT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(settings.passwordDigest, "");
    // Dropping the cache makes `stored` read what was written, proving the change was saved
    // without any further call.
    platform::ResetRegistryCache();
    CTervaxSettings stored{"tervax"};
    stored.LoadKeys();  // stored at once
    // The old password no longer unseals anything; the new one gives back the same key.
    EXPECT_FALSE(tervax::ArchiveKeys::Verify(stored, "Sesame42"));
    CZipSecret opened;
    ASSERT_TRUE(tervax::ArchiveKeys::Verify(stored, "Open sesame", &opened));
    EXPECT_EQ(opened.View(), key.View());
}

// A wrong current password in change mode starts the same wait that every other password check
// honours, the prompt included.
TEST(PasswordDialogs, ChangingThePasswordWaitsItsTurnAfterAWrongOne)
{
    tervax::test::IsolatedHome home;
    std::string digest = PeerMd5("Sesame42");
    MessageRecorder messages;
    CSetPassword change(true, nullptr, digest);
    change.show();
    // Fills all three fields and clicks OK; returns the latest message, which may be an older one
    // when the click added none, so the final step compares counts instead.
    const auto tryWith = [&](const char* current) {
        change.CurrentEdit()->setText(current);
        change.NewEdit()->setText("Open sesame");
        change.ConfirmEdit()->setText("Open sesame");
        change.OkButton()->click();
        return messages.shown().empty() ? std::string() : messages.shown().back().text.toStdString();
    };
    EXPECT_EQ(tryWith("sesame42"), kWrong);
    // Right away again, even with the right password: not checked, it waits.
    EXPECT_EQ(tryWith("Sesame42").rfind("Wrong passwords were typed: wait ", 0), 0u);
    // The waiting try is refused: the dialog stays open and the digest is unchanged.
    EXPECT_TRUE(change.isVisible());
    EXPECT_EQ(digest, PeerMd5("Sesame42"));
    // The wrong one counts for every other check as well: the prompt waits.
    CPassword ask(nullptr, digest);
    ask.show();
    ask.CurrentEdit()->setText("Sesame42");
    ask.OkButton()->click();
    // The prompt, though a separate dialog, is held by the same wait.
    EXPECT_EQ(messages.shown().back().text.toStdString().rfind("Wrong passwords were typed: wait ", 0), 0u);
    EXPECT_NE(ask.result(), QDialog::Accepted);

    tervax::PasswordDelay::Succeeded();  // as if the wait were over
    // Taken after the wait is cleared, so an accepted change must leave the count as it is.
    const std::size_t shown = messages.shown().size();
    tryWith("Sesame42");
    EXPECT_EQ(messages.shown().size(), shown);
    EXPECT_EQ(change.result(), QDialog::Accepted);
    // The accepted change stores the digest of the new password.
    EXPECT_EQ(digest, PeerMd5("Open sesame"));
}

// An archive is encrypted under a freshly made recovery key; the dialog must test a typed key
// against that archive before sealing it under a new password and storing it.
TEST(PasswordDialogs, RecoveryChecksTheKeyAgainstTheArchiveAndStoresIt)
{
    tervax::test::IsolatedHome home;
    platform::ResetRegistryCache();
    tervax::test::TempDir dir;
    const std::string key(tervax::RecoveryKey::Generate().View());
    // The file name is used as it stands; IsStrongArchive below confirms the archive counts as
    // strong.
    const std::string archive = (dir / "Item.____dwl").string();
    {
        tervax::test::writeFile(dir / "data.txt", "precious");
        CZipArchive zip;
        zip.OpenArchive(archive, CZipArchive::zipCreate);
        zip.SetBasePath(dir.str());
        zip.SetEncryptionMethod(CZipArchive::encWinZipAes256);
        ASSERT_TRUE(zip.SetArchivePassword(key));
        ASSERT_TRUE(zip.AddFile((dir / "data.txt").string()));
        zip.CloseArchive();
    }
    ASSERT_TRUE(tervax::ArchiveKeys::IsStrongArchive(archive));
    CTervaxSettings settings{"tervax"};
    tervax::SessionKey session;
    MessageRecorder messages;
    CRecoverDialog dialog(nullptr, archive, settings, session);
    dialog.show();
    std::string typo = key;
    // Replacing the second character with 'A', or with 'B' when it already is 'A', always yields a
    // different string.
    typo[1] = typo[1] == 'A' ? 'B' : 'A';
    // Three refusals: a mistyped key refused with kNotAKey, a valid key that does not open this
    // archive, and the right key with passwords that differ. Each message is matched by substring.
    const struct {
        std::string key, password, confirmation;
        const char* message;
    } refused[] = {
        {typo, "new pw 1", "new pw 1", CRecoverDialog::kNotAKey},
        {std::string(tervax::RecoveryKey::Generate().View()), "new pw 1", "new pw 1", "does not open"},
        {key, "new pw 1", "new pw 2", kMismatch.c_str()},
    };
    for (const auto& c : refused) {
        dialog.KeyEdit()->setText(Q(c.key));
        dialog.NewEdit()->setText(Q(c.password));
        dialog.ConfirmEdit()->setText(Q(c.confirmation));
        // accept() is called directly, which goes through the same checks as OK.
        dialog.accept();
        ASSERT_FALSE(messages.shown().empty());
        EXPECT_NE(messages.shown().back().text.toStdString().find(c.message), std::string::npos)
            << messages.shown().back().text.toStdString();
        EXPECT_TRUE(dialog.isVisible());
        // No refusal leaves anything in the session.
        EXPECT_TRUE(session.Empty());
    }
    dialog.KeyEdit()->setText(Q(key));
    dialog.NewEdit()->setText("new pw 1");
    dialog.ConfirmEdit()->setText("new pw 1");
    dialog.accept();
    // The right key with matching passwords is accepted and the key enters the session.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(session.Copy().View(), key);
    // Reloaded from the store, the new password unseals exactly the recovery key.
    platform::ResetRegistryCache();
    CTervaxSettings stored{"tervax"};
    stored.LoadKeys();
    CZipSecret opened;
    ASSERT_TRUE(tervax::ArchiveKeys::Verify(stored, "new pw 1", &opened));
    EXPECT_EQ(opened.View(), key);
    // New archives go under the recovered key, and the user is told.
    EXPECT_EQ(stored.protection, 1);
    // protection becomes 1 and the last message is kStrongOn.
    EXPECT_EQ(messages.shown().back().text.toStdString(), CRecoverDialog::kStrongOn);
}

// Return in the password field confirms the prompt; Escape in first-run mode rejects and hides the
// set-password dialog without storing anything.
TEST(PasswordDialogs, EnterConfirmsAndEscapeCancels)
{
    std::string digest = PeerMd5("Sesame42");
    MessageRecorder messages;
    CPassword typed(nullptr, digest);
    typed.show();
    // Real key events, not setText, so typing and the default button are exercised.
    QTest::keyClicks(typed.CurrentEdit(), "Sesame42");
    QTest::keyClick(typed.CurrentEdit(), Qt::Key_Return);
    EXPECT_EQ(typed.result(), QDialog::Accepted);

    CSetPassword escaped(false, nullptr, digest);
    escaped.show();
    QTest::keyClicks(escaped.NewEdit(), "another");
    QTest::keyClick(escaped.NewEdit(), Qt::Key_Escape);
    EXPECT_EQ(escaped.result(), QDialog::Rejected);
    EXPECT_FALSE(escaped.isVisible());
    // The digest keeps the value the prompt was built with.
    EXPECT_EQ(digest, PeerMd5("Sesame42"));
    EXPECT_TRUE(messages.shown().empty());
}

TEST(PasswordDialogs, MalformedStoredDigestMatchesNothing)
{
    // The right digest in upper case, as if edited by hand.
    std::string digest = QString::fromStdString(PeerMd5("Sesame42")).toUpper().toStdString();
    // The upper-case form of the right digest does not match, so the check does not fold case.
    MessageRecorder messages;
    CPassword dialog(nullptr, digest);
    dialog.show();
    dialog.CurrentEdit()->setText("Sesame42");
    dialog.OkButton()->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text.toStdString(), kWrong);
}

// With no password set, OK opens the set-password dialog in first-run mode
// and the prompt ends with OK whatever that dialog returns.
TEST(PasswordDialogs, PromptWithoutPasswordOffersFirstRunDialog)
{
    for (bool setOne : {true, false}) {
        // A fresh empty digest each pass means no password is set, which is what sends OK into
        // first run.
        std::string digest;
        MessageRecorder messages;
        bool sawFirstRun = false;
        CPassword dialog(nullptr, digest);
        dialog.show();
        // A zero-delay timer fires only once control returns to an event loop; the OK click below
        // blocks in the modal set-password dialog, so the lambda runs inside it and finds that
        // dialog as the active modal widget.
        QTimer::singleShot(0, [&] {
            auto* set = qobject_cast<CSetPassword*>(QApplication::activeModalWidget());
            ASSERT_NE(set, nullptr);
            // First run means not change mode and no current-password field.
            sawFirstRun = !set->IsChangeMode() && !set->CurrentEdit()->isVisibleTo(set);
            if (setOne) {
                set->NewEdit()->setText("fresh pass");
                set->ConfirmEdit()->setText("fresh pass");
                set->OkButton()->click();
            } else {
                set->CancelButton()->click();
            }
        });
        dialog.OkButton()->click();
        EXPECT_TRUE(sawFirstRun);
        // The prompt is accepted whether the nested dialog set a password or was cancelled; only
        // the digest tells the two apart.
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(digest, setOne ? PeerMd5("fresh pass") : std::string());
        EXPECT_TRUE(messages.shown().empty());
    }
}

// Saves a picture of each dialog mode under ./screenshots, creating the folder if it is missing.
TEST(PasswordDialogs, ScreenshotsForReview)
{
    std::string digest = PeerMd5("x");
    CSetPassword firstRun(false, nullptr, digest);
    CSetPassword change(true, nullptr, digest);
    CPassword ask(nullptr, digest);
    const QString folder = QDir::currentPath() + "/screenshots";
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::pair<QWidget*, const char*> shots[] = {
        {&firstRun, "set-password-first-run.png"}, {&change, "set-password-change.png"}, {&ask, "password.png"}};
    for (const auto& [widget, name] : shots) {
        widget->show();
        // grab() renders the widget into a pixmap; saving it must succeed.
        const QPixmap shot = widget->grab();
        EXPECT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(folder + "/" + name));
    }
}

// A copied recovery key is cleared from the clipboard after its lifetime, even once the dialog is
// gone, but only if the clipboard still holds that key.
TEST(PasswordDialogs, CopiedRecoveryKeyLeavesTheClipboard)
{
    // Any fixed text works here; the dialog only copies and compares it.
    const QString key = QStringLiteral("7K2QM-XR4TD-9WBHN-7K2QM-XR4TD-9WBHN");
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const bool replaced : {false, true}) {
        auto dialog = std::make_unique<CRecoveryKeyDialog>(nullptr, key.toStdString());
        // A 50 ms lifetime keeps the test short; the 200 ms wait below outlasts it.
        dialog->SetClipboardLifetime(std::chrono::milliseconds(50));
        dialog->show();
        dialog->CopyButton()->click();
        EXPECT_EQ(clipboard->text(), key);
        // Destroying the dialog first shows the clearing does not depend on the dialog living on.
        dialog.reset();  // the clearing outlives the dialog
        if (replaced)
            clipboard->setText(QStringLiteral("copied since"));
        // Runs the event loop long enough for the clearing to fire.
        QTest::qWait(200);
        // Cleared only while it still holds the key.
        EXPECT_EQ(clipboard->text(), replaced ? QStringLiteral("copied since") : QString()) << replaced;
    }
    // The dialog tells the user that the clipboard will be cleared: one of its labels carries
    // exactly kCleared.
    const CRecoveryKeyDialog shown(nullptr, key.toStdString());
    EXPECT_FALSE(shown.findChildren<QLabel*>().empty());
    bool said = false;
    for (const QLabel* label : shown.findChildren<QLabel*>())
        said |= label->text() == QString::fromUtf8(CRecoveryKeyDialog::kCleared);
    EXPECT_TRUE(said);
}
