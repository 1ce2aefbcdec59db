#pragma once
// Message boxes with one OK button, through one place so that tests can
// take them over (a test installs a presenter that records the message
// instead of opening a window that would wait for a click).
#include <QString>
#include <functional>

class QWidget;

class CMessageBox {
public:
    enum class Icon { Information, Warning, Error };
    using Presenter = std::function<void(QWidget* parent, const QString& caption, const QString& text, Icon icon)>;

    // Shows the message and returns when the user has closed it.
    static void Show(QWidget* parent, const QString& caption, const QString& text, Icon icon = Icon::Information);

    // Replaces the presenter (an empty function restores QMessageBox).
    static void SetPresenter(Presenter presenter);

    // Asks a yes/no question (No is the default); true for Yes.
    using Asker = std::function<bool(QWidget* parent, const QString& caption, const QString& text)>;
    static bool Ask(QWidget* parent, const QString& caption, const QString& text);
    // Replaces the asker (an empty function restores QMessageBox).
    static void SetAsker(Asker asker);

    // Installs a presenter for the lifetime of the object.
    class ScopedPresenter {
    public:
        explicit ScopedPresenter(Presenter presenter);
        ~ScopedPresenter();
        ScopedPresenter(const ScopedPresenter&) = delete;
        ScopedPresenter& operator=(const ScopedPresenter&) = delete;
    };
};
