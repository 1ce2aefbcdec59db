#pragma once
// Shows the recovery key once, when strong protection makes it: the key in
// a read-only field, a button that copies it, and a box the user checks to
// confirm it was saved; the dialog closes only after that confirmation.
#include "gui/controls/CBannerDialog.h"

#include <chrono>
#include <string_view>

class CHButton;
class QCheckBox;
class QLineEdit;

class CRecoveryKeyDialog : public CBannerDialog {
    Q_OBJECT
public:
    static const char* const kExplanation;
    static const char* const kCopy;       // "Copy"
    static const char* const kSaved;      // the confirmation box
    static const char* const kCleared;    // next to Copy: the copy does not stay
    static constexpr std::chrono::milliseconds kClipboardLifetime{60000};

    CRecoveryKeyDialog(QWidget* parent, std::string_view key);
    ~CRecoveryKeyDialog() override;

    QLineEdit* KeyEdit() const { return m_key; }
    CHButton* CopyButton() const { return m_copy; }
    QCheckBox* SavedBox() const { return m_saved; }
    // How long a copied key stays on the clipboard (kClipboardLifetime
    // unless set otherwise before Copy).
    void SetClipboardLifetime(std::chrono::milliseconds lifetime) { m_lifetime = lifetime; }
    CHButton* OkButton() const { return m_ok; }

public slots:
    void reject() override;

private:
    QLineEdit* m_key = nullptr;
    CHButton* m_copy = nullptr;
    QCheckBox* m_saved = nullptr;
    CHButton* m_ok = nullptr;
    std::chrono::milliseconds m_lifetime = kClipboardLifetime;
};
