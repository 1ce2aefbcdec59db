#pragma once
// Sets the program password: first-run mode asks for the new password and
// its confirmation; change mode asks for the current password as well. On
// OK the stored digest (owned by the caller, normally the application
// object) holds the MD5 of the new password; on Cancel it is unchanged.
#include "gui/CPasswordDialog.h"

#include <string>

class CSetPassword : public CPasswordDialog {
    Q_OBJECT
public:
    CSetPassword(bool changeMode, QWidget* parent, std::string& storedDigest);

    bool IsChangeMode() const { return m_changeMode; }

public slots:
    void accept() override;

private:
    bool m_changeMode;
    std::string& m_storedDigest;
};
