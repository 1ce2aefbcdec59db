#pragma once
// Dialog template 213 shared by the password dialogs: the current-password
// pair (1016, 1015), the new-password pair (1014, 1011), the confirmation
// pair (1013, 1012), OK (1) and Cancel (2), with the program's common look.
#include "core/PasswordRules.h"
#include "gui/controls/CBannerDialog.h"

#include <QString>
#include <functional>
#include <optional>
#include <string>

class CHButton;
class QLabel;
class QLineEdit;

class CPasswordDialog : public CBannerDialog {
    Q_OBJECT
public:
    enum ControlId : int {
        IDC_CURRENT_LABEL = 1016,
        IDC_CURRENT = 1015,
        IDC_NEW_LABEL = 1014,
        IDC_NEW = 1011,
        IDC_CONFIRM_LABEL = 1013,
        IDC_CONFIRM = 1012,
        IDOK_BUTTON = 1,
        IDCANCEL_BUTTON = 2,
    };

    static const char* const kCaption;           // "Tervax Security"
    static const char* const kWrongPassword;
    // %1: the seconds left before the next try.
    static const char* const kWaitBeforeTrying;
    static const char* const kMismatch;
    static const char* const kTooShort;
    static const char* const kTooLong;

    QLineEdit* CurrentEdit() const { return m_current; }
    QLineEdit* NewEdit() const { return m_new; }
    QLineEdit* ConfirmEdit() const { return m_confirm; }
    CHButton* OkButton() const { return m_ok; }
    CHButton* CancelButton() const { return m_cancel; }

    // The password's bytes as stored text: UTF-8, no terminator.
    static std::string Bytes(const QString& text);
    // 32 lower-case hex characters of the MD5 of the password's bytes.
    static std::string Digest(const QString& text);
    // Exact, byte-for-byte comparison that takes the same time wherever the
    // texts differ.
    static bool SameDigest(const std::string& a, const std::string& b);

public slots:
    // Ends the dialog; the typed passwords do not outlive it in the fields.
    void done(int result) override;

protected:
    explicit CPasswordDialog(QWidget* parent);

    void ShowCurrent(bool show);
    void ShowNew(bool show);
    // Places the shown fields one below the other and fits the dialog to them.
    void CloseUp();
    // The one place that reports a rejected input.
    void ShowMessage(const QString& text);
    // Runs the check of a typed program password under the rule of every
    // such check (core/PasswordDelay), without blocking the event loop:
    // whether it is right, or nullopt when it was not checked (too soon
    // after wrong passwords, or the wait cannot be kept), said in a message.
    std::optional<bool> CheckInTurn(const std::function<bool()>& check);

private:
    QLabel* m_currentLabel = nullptr;
    QLineEdit* m_current = nullptr;
    QLabel* m_newLabel = nullptr;
    QLineEdit* m_new = nullptr;
    QLabel* m_confirmLabel = nullptr;
    QLineEdit* m_confirm = nullptr;
    CHButton* m_ok = nullptr;
    CHButton* m_cancel = nullptr;
};
