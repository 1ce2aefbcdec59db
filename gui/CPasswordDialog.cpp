#include "gui/CPasswordDialog.h"

#include "gui/controls/CResources.h"
#include "core/CMD5.h"
#include "gui/controls/CHButton.h"
#include "gui/controls/CMessageBox.h"
#include "gui/controls/CStaticText.h"
#include "core/ProductName.h"

#include <QLineEdit>
#include <limits>

const char* const CPasswordDialog::kCaption = tervax::kProductName;
const char* const CPasswordDialog::kWrongPassword =
    "You used an incorrect password.\nPassword is Case-sensitive; make sure the Caps lock is off. Avoid any typos "
    "next time you try.";
const char* const CPasswordDialog::kMismatch =
    "Password doen't match. Please set a new password again. Make sure you do not forget your password.";
const char* const CPasswordDialog::kTooShort = "Password length should be at least 4 characters !";
const char* const CPasswordDialog::kTooLong = "Password length should be maximum 56 characters!";

namespace {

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
    const auto buttons = AddOkCancelButtons(128, 192, 108);
    m_ok = buttons.ok;
    m_cancel = buttons.cancel;

    AttachBanner(QString::fromUtf8(kCaption), CResources::String(Res::IDS_BANNER_TEXT));

    // Shown at creation: the new-password fields; the current ones are hidden.
    ShowCurrent(false);
    ShowNew(true);
}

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
    if (show)
        m_current->setFocus();
}

void CPasswordDialog::ShowNew(bool show)
{
    m_newLabel->setVisible(show);
    m_new->setVisible(show);
    m_confirmLabel->setVisible(show);
    m_confirm->setVisible(show);
    if (show && !m_current->isVisibleTo(this))
        m_new->setFocus();
}

void CPasswordDialog::ShowMessage(const QString& text)
{
    CMessageBox::Show(this, QString::fromUtf8(kCaption), text, CMessageBox::Icon::Information);
}

std::string CPasswordDialog::Bytes(const QString& text) { return text.toStdString(); }

std::string CPasswordDialog::Digest(const QString& text)
{
    const std::string bytes = Bytes(text);
    CMD5 md5;
    md5.Compute(bytes);  // every byte, NULs included
    const char* hex = md5.HexDigest();
    return hex ? std::string(hex) : std::string();
}

bool CPasswordDialog::SameDigest(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}
