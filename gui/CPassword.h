#pragma once
// Asks for the program password and checks it against the stored digest.
// When no password has been set yet, OK leads to the set-password dialog
// in first-run mode (which may write the stored digest).
#include "gui/CPasswordDialog.h"

#include <string>

class CPassword : public CPasswordDialog {
    Q_OBJECT
public:
    CPassword(QWidget* parent, std::string& storedDigest);

public slots:
    void accept() override;

private:
    std::string& m_storedDigest;
    std::string m_digest;  // copy taken at initialisation
};
