/*
 * Recovers the archive key from its recovery key and seals it under a new program password. The
 * constructor lays out three fields: the recovery key (shown as typed) and the new password with
 * its confirmation (masked). accept runs a fixed order of steps: normalise and check the key,
 * check it against the opened archive, check the new password, recover into the settings, then
 * write them. Only after the write succeeds is the session's key replaced. done clears all three
 * fields however the dialog closes.
 */
#include "gui/CRecoverDialog.h"

#include "core/ArchiveKeys.h"
#include "core/PasswordRules.h"
#include "core/RecoveryKey.h"
#include "core/SessionKey.h"
#include "gui/controls/CMessageBox.h"
#include "core/ProductName.h"
#include "gui/controls/CStaticText.h"

#include <QLineEdit>

const char* const CRecoverDialog::kExplanation =
    "This archive has strong protection, and its key is not on this computer yet. Enter the recovery key that was "
    "shown when strong protection was turned on, and choose the program password.";
const char* const CRecoverDialog::kStrongOn =
    "The archive key is stored under the new program password, and strong protection is on: new archives are "
    "encrypted with AES-256 under this key.";
const char* const CRecoverDialog::kNotAKey = "This is not a recovery key: a character is missing or mistyped.";

namespace {

QLineEdit* MakeEdit(QWidget* parent, bool masked)
{
    // The widget belongs to `parent`, so callers never delete it; `masked` hides what is typed.
    auto* edit = new QLineEdit(parent);  // parent-owned
    if (masked)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

}  // namespace

CRecoverDialog::CRecoverDialog(QWidget* parent, const std::string& archivePath, CTervaxSettings& settings,
                               tervax::SessionKey& session)
    : CBannerDialog(258, 170, parent), m_archivePath(archivePath), m_settings(settings), m_session(session)
{
    setWindowTitle(QString::fromUtf8(tervax::kProductName));
    auto* text = AddControl<CStaticText>(0, QString::fromUtf8(kExplanation));
    text->setWordWrap(true);
    auto* keyLabel = AddControl<CStaticText>(0, QStringLiteral("Recovery key:"));
    m_key = MakeEdit(this, false);
    auto* newLabel = AddControl<CStaticText>(0, QString::fromUtf8("Définir un nouveau mot de passe :"));
    m_new = MakeEdit(this, true);
    auto* confirmLabel = AddControl<CStaticText>(0, QString::fromUtf8("Entrez de nouveau pour confirmer :"));
    m_confirm = MakeEdit(this, true);
    keyLabel->setBuddy(m_key);
    newLabel->setBuddy(m_new);
    confirmLabel->setBuddy(m_confirm);
    m_key->setAccessibleDescription(QString::fromUtf8(kExplanation));
    Place(text, 10, 6, 238, 30);
    Place(keyLabel, 10, 40, 238, 9);
    Place(m_key, 10, 50, 238, 14);
    Place(newLabel, 10, 70, 238, 9);
    Place(m_new, 10, 80, 238, 14);
    Place(confirmLabel, 10, 100, 238, 9);
    Place(m_confirm, 10, 110, 238, 14);
    AddOkCancelButtons(128, 192, 144);
    AttachBanner(QString::fromUtf8(tervax::kProductName), QStringLiteral("Recover your archive key"));
    m_key->setFocus();
}

void CRecoverDialog::Refuse(const QString& message)
{
    CMessageBox::Show(this, QString::fromUtf8(tervax::kProductName), message, CMessageBox::Icon::Information);
}

void CRecoverDialog::accept()
{
    // An empty result from Normalise is the only sign of a malformed key that is tested here.
    const CZipSecret key = tervax::RecoveryKey::Normalise(m_key->text().toStdString());
    if (key.Empty())
        return Refuse(QString::fromUtf8(kNotAKey));
    // A non-empty string is the reason the key does not fit this archive; the key field keeps its
    // text so it can be corrected.
    if (const std::string problem = tervax::ArchiveKeys::CheckKeyAgainst(m_archivePath, key); !problem.empty())
        return Refuse(QString::fromStdString(problem));
    std::string fresh = m_new->text().toStdString();
    std::string confirmation = m_confirm->text().toStdString();
    // A null `problem` means the new password passed the rules. The save step below reuses the
    // same variable, so one refusal path handles both kinds of failure.
    const char* problem = tervax::PasswordRules::CheckNew(fresh, confirmation);
    CZipSecret ring;
    if (!problem) {
        // A copy taken before Recover changes the settings in memory, so a failed write can put
        // them back exactly.
        const CTervaxSettings before = m_settings;
        // Keys this session already holds are kept beside the recovered one.
        ring = tervax::ArchiveKeys::Recover(m_settings, key, fresh, m_session.Copy());
        if (!m_settings.SaveKeys()) {
            m_settings = before;
            problem = "The settings cannot be written, so the key was not stored.";
        }
    }
    // Runs on both success and failure, before any return, so the typed passwords never outlive
    // this call.
    CZipSecret::Wipe(fresh);
    CZipSecret::Wipe(confirmation);
    if (problem) {
        // Only the password fields are cleared; the recovery key stays for another try.
        m_new->clear();
        m_confirm->clear();
        return Refuse(QString::fromUtf8(problem));
    }
    // The session takes the recovered key only once the settings holding it have been written.
    m_session.Set(std::move(ring));
    CMessageBox::Show(this, QString::fromUtf8(tervax::kProductName), QString::fromUtf8(kStrongOn),
                      CMessageBox::Icon::Information);
    CBannerDialog::accept();
}

void CRecoverDialog::done(int result)
{
    // Runs on both OK and Cancel, so no typed secret stays in a widget after the dialog closes.
    m_key->clear();
    m_new->clear();
    m_confirm->clear();
    CBannerDialog::done(result);
}
