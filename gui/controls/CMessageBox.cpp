#include "gui/controls/CMessageBox.h"

#include <QMessageBox>
#include <utility>

namespace {

CMessageBox::Presenter& CurrentPresenter()
{
    static CMessageBox::Presenter presenter;
    return presenter;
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
CMessageBox::ScopedPresenter::~ScopedPresenter() { SetPresenter({}); }
