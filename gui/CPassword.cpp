#include "gui/CPassword.h"

#include "core/ArchiveKeys.h"
#include "core/SessionKey.h"
#include "gui/CSetPassword.h"

#include <QLineEdit>

CPassword::CPassword(QWidget* parent, std::string& storedDigest)
    : CPasswordDialog(parent), m_storedDigest(&storedDigest), m_digest(storedDigest)
{
    ShowNew(false);
    ShowCurrent(true);
}

CPassword::CPassword(QWidget* parent, CTervaxSettings& settings, tervax::SessionKey& session)
    : CPasswordDialog(parent), m_digest(settings.passwordDigest), m_settings(&settings), m_session(&session)
{
    ShowNew(false);
    ShowCurrent(true);
}

CPassword::~CPassword() { CZipSecret::Wipe(m_accepted); }

void CPassword::accept()
{
    const bool isSet = m_settings ? tervax::ArchiveKeys::PasswordIsSet(*m_settings) : !m_digest.empty();
    if (!isSet) {
        // Nothing to guard yet: offer to set a password, then go on.
        if (m_settings) {
            CSetPassword setPassword(false, nullptr, *m_settings, *m_session);
            setPassword.exec();
        } else {
            CSetPassword setPassword(false, nullptr, *m_storedDigest);
            setPassword.exec();
        }
        CPasswordDialog::accept();
        return;
    }
    if (m_settings) {
        if (const std::string problem = tervax::ArchiveKeys::StoredKeyProblem(*m_settings); !problem.empty()) {
            ShowMessage(QString::fromStdString(problem));
            return;
        }
    }
    std::string typed = Bytes(CurrentEdit()->text());
    CZipSecret key;
    // After wrong passwords (here or in any other process of the user) the
    // next try waits its turn.
    const auto checked = CheckInTurn([&] {
        return m_settings ? tervax::ArchiveKeys::Verify(*m_settings, typed, &key)
                          : SameDigest(tervax::PasswordRules::Digest(typed), m_digest);
    });
    if (!checked) {
        CZipSecret::Wipe(typed);
        return;
    }
    const bool right = *checked;
    if (!right) {
        CZipSecret::Wipe(typed);
        ShowMessage(QString::fromUtf8(kWrongPassword));
        CurrentEdit()->clear();
        CurrentEdit()->setFocus();
        return;
    }
    // An older, cheaper seal is replaced; if the settings cannot be written
    // the old one stays, and still opens.
    if (m_settings && tervax::ArchiveKeys::ResealIfOld(*m_settings, typed, key))
        (void)m_settings->SaveKeys();
    if (m_session && !key.Empty())
        m_session->Set(std::move(key));
    CZipSecret::Wipe(m_accepted);
    m_accepted = std::move(typed);
    CPasswordDialog::accept();
}
