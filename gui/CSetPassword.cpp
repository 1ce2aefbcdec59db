#include "gui/CSetPassword.h"

#include "core/ArchiveKeys.h"
#include "core/SessionKey.h"

#include <QLineEdit>

namespace {

// A rejected input: the text of the message that reports it.
struct RefusedInput {
    const char* message;
};

constexpr char kNotStored[] = "The settings cannot be written, so the password was not changed.";

// Typed passwords are wiped when the handler ends, whatever way it ends.
struct Typed {
    std::string text;
    explicit Typed(std::string bytes) : text(std::move(bytes)) {}
    ~Typed() { CZipSecret::Wipe(text); }
    Typed(const Typed&) = delete;
    Typed& operator=(const Typed&) = delete;
};

}  // namespace

CSetPassword::CSetPassword(bool changeMode, QWidget* parent, std::string& storedDigest)
    : CPasswordDialog(parent), m_changeMode(changeMode), m_storedDigest(&storedDigest)
{
    if (m_changeMode)
        ShowCurrent(true);
}

CSetPassword::CSetPassword(bool changeMode, QWidget* parent, CTervaxSettings& settings, tervax::SessionKey& session)
    : CPasswordDialog(parent), m_changeMode(changeMode), m_settings(&settings), m_session(&session)
{
    if (m_changeMode)
        ShowCurrent(true);
}

void CSetPassword::accept()
{
    try {
        const Typed current(Bytes(CurrentEdit()->text()));
        const Typed newPassword(Bytes(NewEdit()->text()));
        const Typed confirmation(Bytes(ConfirmEdit()->text()));

        CZipSecret key;
        if (m_changeMode) {
            // The current password is checked as everywhere: in turn, after
            // the wait that wrong ones bring.
            const auto right = CheckInTurn([&] {
                return m_settings ? tervax::ArchiveKeys::Verify(*m_settings, current.text, &key)
                                  : SameDigest(tervax::PasswordRules::Digest(current.text), *m_storedDigest);
            });
            if (!right)
                return;
            if (!*right)
                throw RefusedInput{kWrongPassword};
        }
        if (const char* problem = tervax::PasswordRules::CheckNew(newPassword.text, confirmation.text))
            throw RefusedInput{problem};

        if (!m_settings) {
            *m_storedDigest = tervax::PasswordRules::Digest(newPassword.text);
        } else {
            const CTervaxSettings before = *m_settings;
            tervax::ArchiveKeys::SetPassword(*m_settings, newPassword.text, key);
            // A sealed key is stored at once, as tervax-cli stores it, so
            // both programs take the new password from now on.
            if (!m_settings->wrappedKey.empty() && !m_settings->SaveKeys()) {
                *m_settings = before;
                throw RefusedInput{kNotStored};
            }
            if (!key.Empty())
                m_session->Set(std::move(key));
        }
        CPasswordDialog::accept();
    } catch (const RefusedInput& refused) {
        ShowMessage(QString::fromUtf8(refused.message));
        // The current password stays; the new one is typed again.
        NewEdit()->clear();
        ConfirmEdit()->clear();
        NewEdit()->setFocus();
    }
}
