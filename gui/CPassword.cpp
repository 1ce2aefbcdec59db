#include "gui/CPassword.h"

#include "gui/CSetPassword.h"

#include <QLineEdit>

CPassword::CPassword(QWidget* parent, std::string& storedDigest)
    : CPasswordDialog(parent), m_storedDigest(storedDigest), m_digest(storedDigest)
{
    ShowNew(false);
    ShowCurrent(true);
}

void CPassword::accept()
{
    if (m_digest.empty()) {
        // Nothing to guard yet: offer to set a password, then go on.
        CSetPassword setPassword(false, nullptr, m_storedDigest);
        setPassword.exec();
        CPasswordDialog::accept();
        return;
    }
    if (!SameDigest(Digest(CurrentEdit()->text()), m_digest)) {
        ShowMessage(QString::fromUtf8(kWrongPassword));
        CurrentEdit()->clear();
        CurrentEdit()->setFocus();
        return;
    }
    CPasswordDialog::accept();
}
