#pragma once
// Sets the program password: first-run mode asks for the new password and
// its confirmation; change mode asks for the current password as well. On
// OK the stored digest (owned by the caller, normally the application
// object) holds the MD5 of the new password, or, once an archive key
// exists, that key is sealed again under the new password and stored at
// once; on Cancel nothing changes.
#include "gui/CPasswordDialog.h"

#include <string>

class CTervaxSettings;
namespace tervax {
class SessionKey;
}

class CSetPassword : public CPasswordDialog {
    Q_OBJECT
public:
    // Digest only: the classic settings, where no archive key exists.
    CSetPassword(bool changeMode, QWidget* parent, std::string& storedDigest);
    CSetPassword(bool changeMode, QWidget* parent, CTervaxSettings& settings, tervax::SessionKey& session);

    bool IsChangeMode() const { return m_changeMode; }

public slots:
    void accept() override;

private:
    bool m_changeMode;
    std::string* m_storedDigest = nullptr;
    CTervaxSettings* m_settings = nullptr;
    tervax::SessionKey* m_session = nullptr;
};
