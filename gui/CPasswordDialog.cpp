/*
 * Builds the password dialog that its subclasses share: three label and edit pairs, OK and Cancel,
 * and a banner. Subclasses show or hide the current pair and the new pair, and each change runs
 * CloseUp to stack the visible pairs again and resize the dialog. CheckInTurn runs a password
 * check under PasswordDelay and reports any refusal in a message instead of blocking. done empties
 * all three edits before the dialog ends, so subclasses must read the typed text before they call
 * the base accept.
 */
#include "gui/CPasswordDialog.h"

#include "gui/controls/CResources.h"
#include "core/PasswordDelay.h"
#include "core/PasswordRules.h"
#include "zip/ZipSecret.h"
#include "gui/controls/CHButton.h"
#include "gui/controls/CKCSideBannerWnd.h"
#include "gui/controls/CMessageBox.h"
#include "gui/controls/CStaticText.h"
#include "core/ProductName.h"

#include <QLineEdit>
#include <limits>
#include <utility>

const char* const CPasswordDialog::kCaption = tervax::kProductName;
const char* const CPasswordDialog::kWaitBeforeTrying =
    "Wrong passwords were typed: wait %1 s before the next try.";
const char* const CPasswordDialog::kWrongPassword = tervax::PasswordRules::kWrongPassword;
const char* const CPasswordDialog::kMismatch = tervax::PasswordRules::kMismatch;
const char* const CPasswordDialog::kTooShort = tervax::PasswordRules::kTooShort;
const char* const CPasswordDialog::kTooLong = tervax::PasswordRules::kTooLong;

namespace {

// Each edit hides what is typed and takes its control id in decimal as its object name, so IDC_NEW
// gives "1011".
QLineEdit* MakePasswordEdit(QWidget* parent, int id)
{
    auto* edit = new QLineEdit(parent);  // parent-owned
    edit->setObjectName(QString::number(id));
    edit->setEchoMode(QLineEdit::Password);
    // No limit while typing; the lengths are checked on OK.
    edit->setMaxLength(std::numeric_limits<int>::max());
    return edit;
}

}  // namespace

CPasswordDialog::CPasswordDialog(QWidget* parent) : CBannerDialog(258, 135, parent)
{
    setWindowTitle(QString::fromUtf8(kCaption));

    // Template 213, in tab order.
    m_currentLabel = AddControl<CStaticText>(IDC_CURRENT_LABEL, QString::fromUtf8("Entrer le mot de passe actuel:"));
    m_current = MakePasswordEdit(this, IDC_CURRENT);
    m_newLabel = AddControl<CStaticText>(IDC_NEW_LABEL, QString::fromUtf8("Définir un nouveau mot de passe :"));
    m_new = MakePasswordEdit(this, IDC_NEW);
    m_confirmLabel = AddControl<CStaticText>(IDC_CONFIRM_LABEL, QString::fromUtf8("Entrez de nouveau pour confirmer :"));
    m_confirm = MakePasswordEdit(this, IDC_CONFIRM);
    Place(m_currentLabel, 10, 8, 238, 9);
    Place(m_current, 10, 19, 238, 14);
    Place(m_newLabel, 10, 40, 238, 9);
    Place(m_new, 10, 51, 238, 14);
    Place(m_confirmLabel, 10, 72, 238, 9);
    Place(m_confirm, 10, 83, 238, 14);
    // Screen readers name each field by its label.
    m_currentLabel->setBuddy(m_current);
    m_newLabel->setBuddy(m_new);
    m_confirmLabel->setBuddy(m_confirm);
    const auto buttons = AddOkCancelButtons(128, 192, 108);
    m_ok = buttons.ok;
    m_cancel = buttons.cancel;

    AttachBanner(QString::fromUtf8(kCaption), CResources::String(Res::IDS_BANNER_TEXT));

    // Shown at creation: the new-password fields; the current ones are hidden.
    ShowCurrent(false);
    // ShowCurrent(false) has already run CloseUp once, so the Place calls above only hold until
    // here; this second CloseUp stacks the fields with their final visibility.
    ShowNew(true);
}

// The fields are emptied whatever the result, so a dialog that is rejected keeps no typed text
// either.
void CPasswordDialog::done(int result)
{
    m_current->clear();
    m_new->clear();
    m_confirm->clear();
    CBannerDialog::done(result);
}

void CPasswordDialog::ShowCurrent(bool show)
{
    m_currentLabel->setVisible(show);
    m_current->setVisible(show);
    // The current field takes focus when it shows; ShowNew gives focus to the new field only while
    // the current one is hidden, so the current field wins.
    if (show)
        m_current->setFocus();
    CloseUp();
}

void CPasswordDialog::CloseUp()
{
    // Hidden fields take no room: the shown pairs keep the template's
    // spacing from the top, and the buttons and the dialog's end follow the
    // last of them. With every pair shown this is the template itself.
    int y = 8;
    const std::pair<QLabel*, QLineEdit*> pairs[] = {
        {m_currentLabel, m_current}, {m_newLabel, m_new}, {m_confirmLabel, m_confirm}};
    for (const auto& [label, edit] : pairs) {
        if (!edit->isVisibleTo(this))
            continue;
        Place(label, 10, y, 238, 9);
        Place(edit, 10, y + 11, 238, 14);
        // Each visible pair takes 32 units: with all three shown, y goes 8, 40, 72, 104. That puts
        // the buttons at 108 and the height at 135, which are the constructor's figures.
        y += 32;
    }
    Place(m_ok, 128, y + 4, 56, 20);
    Place(m_cancel, 192, y + 4, 56, 20);
    const int banner = Banner() ? Banner()->BannerHeight() : 0;
    // Only the dialog units are converted; the banner's height is added after that. With only the
    // current pair shown, y ends at 40, so the size is 258 by 71 units, plus the banner.
    setFixedHeight(Units().Size(258, y + 31).height() + banner);
}

void CPasswordDialog::ShowNew(bool show)
{
    m_newLabel->setVisible(show);
    m_new->setVisible(show);
    m_confirmLabel->setVisible(show);
    m_confirm->setVisible(show);
    // Focus moves here only when the current field is hidden; otherwise the current field keeps
    // it.
    if (show && !m_current->isVisibleTo(this))
        m_new->setFocus();
    CloseUp();
}

void CPasswordDialog::ShowMessage(const QString& text)
{
    CMessageBox::Show(this, QString::fromUtf8(kCaption), text, CMessageBox::Icon::Information);
}

std::optional<bool> CPasswordDialog::CheckInTurn(const std::function<bool()>& check)
{
    using tervax::PasswordDelay;
    try {
        // The window does not sleep out the wait: it says how long, and the
        // user tries again.
        const PasswordDelay::Turn turn = PasswordDelay::CheckNow(check);
        if (turn.result == PasswordDelay::Result::TooSoon) {
            // The wait is divided by 1000, rounding up, so 1 to 1000 shows "1 s" and 1001 shows "2
            // s": the message never says 0 while a wait remains.
            ShowMessage(QString::fromUtf8(kWaitBeforeTrying).arg((turn.wait.count() + 999) / 1000));
            return std::nullopt;
        }
        // Any result other than TooSoon or Right counts as a wrong password.
        return turn.result == PasswordDelay::Result::Right;
    } catch (const PasswordDelay::Unavailable& e) {
        QString text = QString::fromUtf8(e.what());
        if (!text.isEmpty())
            text[0] = text[0].toUpper();
        ShowMessage(text + QLatin1Char('.'));
        return std::nullopt;
    }
}

std::string CPasswordDialog::Bytes(const QString& text) { return text.toStdString(); }

std::string CPasswordDialog::Digest(const QString& text)
{
    std::string bytes = Bytes(text);
    std::string digest = tervax::PasswordRules::Digest(bytes);
    // The plain bytes are wiped once hashed; only the digest is returned.
    CZipSecret::Wipe(bytes);
    return digest;
}

bool CPasswordDialog::SameDigest(const std::string& a, const std::string& b)
{
    return tervax::PasswordRules::Same(a, b);
}
