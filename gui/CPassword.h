#pragma once
// Asks for the program password and checks it: against the stored digest,
// or, once an archive key exists, by unsealing that key, which then becomes
// the session's. When no password has been set yet, OK leads to the
// set-password dialog in first-run mode (which may write the stored digest).
#include "gui/CPasswordDialog.h"

#include <string>

class CTervaxSettings;
namespace tervax {
class SessionKey;
}

class CPassword : public CPasswordDialog {
    Q_OBJECT
public:
    // Digest only: the classic settings, where no archive key exists.
    CPassword(QWidget* parent, std::string& storedDigest);
    CPassword(QWidget* parent, CTervaxSettings& settings, tervax::SessionKey& session);
    ~CPassword() override;

    // The password that was accepted, until the dialog goes away (sealing a
    // new archive key needs it).
    const std::string& AcceptedPassword() const { return m_accepted; }

public slots:
    void accept() override;

private:
    std::string* m_storedDigest = nullptr;
    std::string m_digest;  // copy taken at initialisation
    CTervaxSettings* m_settings = nullptr;
    tervax::SessionKey* m_session = nullptr;
    std::string m_accepted;
};
