#pragma once
// Brings the archive key back from its recovery key when this computer has
// none (settings lost, or archives from another computer): the recovery
// key, checked against the archive that was opened, and a new program
// password under which the key is sealed and stored.
#include "gui/controls/CBannerDialog.h"

#include <string>

class CHButton;
class CTervaxSettings;
class QLineEdit;
namespace tervax {
class SessionKey;
}

class CRecoverDialog : public CBannerDialog {
    Q_OBJECT
public:
    static const char* const kExplanation;
    static const char* const kNotAKey;
    static const char* const kStrongOn;

    CRecoverDialog(QWidget* parent, const std::string& archivePath, CTervaxSettings& settings,
                   tervax::SessionKey& session);

    QLineEdit* KeyEdit() const { return m_key; }
    QLineEdit* NewEdit() const { return m_new; }
    QLineEdit* ConfirmEdit() const { return m_confirm; }

public slots:
    void accept() override;
    void done(int result) override;

private:
    void Refuse(const QString& message);

    std::string m_archivePath;
    CTervaxSettings& m_settings;
    tervax::SessionKey& m_session;
    QLineEdit* m_key = nullptr;
    QLineEdit* m_new = nullptr;
    QLineEdit* m_confirm = nullptr;
};
