/*
 * Shows a newly made recovery key in a read-only fixed-width field, with a Copy button and a
 * confirmation box. OK starts disabled and follows the box, and reject ignores closing until the
 * box is checked, so the dialog ends only after confirmation. Copy puts the key on the clipboard
 * and schedules a clear after m_lifetime. The destructor empties the field.
 */
#include "gui/CRecoveryKeyDialog.h"

#include "gui/controls/CHButton.h"
#include "core/ProductName.h"
#include "gui/controls/CStaticText.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTimer>

const char* const CRecoveryKeyDialog::kExplanation =
    "Strong protection is on. This recovery key opens your locked files without the program password: with "
    "\"tervax-cli recover\", or in any zip tool that reads AES-256 archives. Write it down or save it somewhere "
    "safe, away from this computer. It is shown again only after the program password is entered "
    "(tervax-cli recovery-key).";
const char* const CRecoveryKeyDialog::kCopy = "Copy";
const char* const CRecoveryKeyDialog::kCleared = "A copied key is cleared from the clipboard after 60 seconds.";
const char* const CRecoveryKeyDialog::kSaved = "I have saved the recovery key somewhere safe";

CRecoveryKeyDialog::CRecoveryKeyDialog(QWidget* parent, std::string_view key) : CBannerDialog(258, 150, parent)
{
    setWindowTitle(QString::fromUtf8(tervax::kProductName));
    auto* text = AddControl<CStaticText>(0, QString::fromUtf8(kExplanation));
    text->setWordWrap(true);
    // Each byte of `key` becomes one character.
    m_key = new QLineEdit(QString::fromLatin1(key.data(), static_cast<int>(key.size())), this);  // parent-owned
    m_key->setReadOnly(true);
    m_key->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_key->setAccessibleName(QStringLiteral("Your recovery key"));
    m_key->setAccessibleDescription(QString::fromUtf8(kExplanation));
    m_copy = AddControl<CHButton>(0, QString::fromUtf8(kCopy));
    auto* cleared = AddControl<CStaticText>(0, QString::fromUtf8(kCleared));
    m_saved = AddControl<QCheckBox>(0, QString::fromUtf8(kSaved));
    Place(text, 10, 8, 238, 50);
    Place(m_key, 10, 62, 190, 14);
    Place(m_copy, 204, 61, 44, 16);
    Place(cleared, 10, 78, 238, 10);
    Place(m_saved, 10, 92, 238, 12);
    const auto buttons = AddOkCancelButtons(192, 192, 124);
    m_ok = buttons.ok;
    // Cancel is hidden, so OK (after confirmation) is the only button that closes.
    buttons.cancel->hide();
    m_ok->setEnabled(false);
    AttachBanner(QString::fromUtf8(tervax::kProductName), QStringLiteral("Your recovery key"));

    connect(m_copy, &QPushButton::clicked, this, [this] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        const QString copied = m_key->text();
        clipboard->setText(copied);
        // Cleared later even when the dialog is gone, and only while the
        // clipboard still holds the key: what the user copied since stays.
        QTimer::singleShot(m_lifetime, clipboard, [clipboard, copied] {
            if (clipboard->text() == copied)
                clipboard->clear();
        });
    });
    connect(m_saved, &QCheckBox::toggled, m_ok, &QWidget::setEnabled);
}

CRecoveryKeyDialog::~CRecoveryKeyDialog()
{
    // The field's text is the key: it leaves the widget before the widget goes.
    m_key->clear();
}

// Escape and the window's close button both arrive here; while the box is unchecked they do
// nothing.
void CRecoveryKeyDialog::reject()
{
    // Closing is the same as OK once the user confirmed the key was saved.
    if (m_saved->isChecked())
        CBannerDialog::reject();
}
