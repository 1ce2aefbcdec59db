#include "gui/CSetPassword.h"

#include <QLineEdit>

namespace {

// A rejected input: the text of the message that reports it.
struct RefusedInput {
    const char* message;
};

}  // namespace

CSetPassword::CSetPassword(bool changeMode, QWidget* parent, std::string& storedDigest)
    : CPasswordDialog(parent), m_changeMode(changeMode), m_storedDigest(storedDigest)
{
    if (m_changeMode)
        ShowCurrent(true);
}

void CSetPassword::accept()
{
    try {
        const QString current = CurrentEdit()->text();
        const std::string newPassword = Bytes(NewEdit()->text());
        const std::string confirmation = Bytes(ConfirmEdit()->text());

        if (m_changeMode && !SameDigest(Digest(current), m_storedDigest))
            throw RefusedInput{kWrongPassword};
        if (newPassword != confirmation)
            throw RefusedInput{kMismatch};
        if (newPassword.size() < kMinLength)
            throw RefusedInput{kTooShort};
        if (newPassword.size() > kMaxLength)
            throw RefusedInput{kTooLong};

        m_storedDigest = Digest(NewEdit()->text());
        CPasswordDialog::accept();
    } catch (const RefusedInput& refused) {
        ShowMessage(QString::fromUtf8(refused.message));
        // The current password stays; the new one is typed again.
        NewEdit()->clear();
        ConfirmEdit()->clear();
        NewEdit()->setFocus();
    }
}
