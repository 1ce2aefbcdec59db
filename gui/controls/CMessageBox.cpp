/*
 * Routes message boxes and yes/no questions through replaceable hooks held in two function-local
 * statics. A non-empty hook takes the call in place of QMessageBox, and setting an empty function
 * brings QMessageBox back.
 */
#include "gui/controls/CMessageBox.h"

#include <QMessageBox>
#include <utility>

namespace {

CMessageBox::Presenter& CurrentPresenter()
{
    static CMessageBox::Presenter presenter;
    return presenter;
}

CMessageBox::Asker& CurrentAsker()
{
    static CMessageBox::Asker asker;
    return asker;
}

}  // namespace

void CMessageBox::Show(QWidget* parent, const QString& caption, const QString& text, Icon icon)
{
    if (const Presenter& presenter = CurrentPresenter()) {
        presenter(parent, caption, text, icon);
        return;
    }
    QMessageBox::Icon boxIcon = QMessageBox::Information;
    if (icon == Icon::Warning)
        boxIcon = QMessageBox::Warning;
    else if (icon == Icon::Error)
        boxIcon = QMessageBox::Critical;
    QMessageBox box(boxIcon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

void CMessageBox::SetPresenter(Presenter presenter) { CurrentPresenter() = std::move(presenter); }

CMessageBox::ScopedPresenter::ScopedPresenter(Presenter presenter) { SetPresenter(std::move(presenter)); }
// Clears the hook instead of restoring an earlier one, so Show falls back to QMessageBox once the
// scope ends.
CMessageBox::ScopedPresenter::~ScopedPresenter() { SetPresenter({}); }

bool CMessageBox::Ask(QWidget* parent, const QString& caption, const QString& text)
{
    if (const Asker& asker = CurrentAsker())
        return asker(parent, caption, text);
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    // With No as the default, pressing Enter declines.
    box.setDefaultButton(QMessageBox::No);
    // exec returns the standard button that was pressed; any result other than Yes gives false.
    return box.exec() == QMessageBox::Yes;
}

void CMessageBox::SetAsker(Asker asker) { CurrentAsker() = std::move(asker); }
