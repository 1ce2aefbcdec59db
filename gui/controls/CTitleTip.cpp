#include "gui/controls/CTitleTip.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

namespace CTitleTip {

bool IsCut(const QAbstractItemView& view, const QModelIndex& index)
{
    if (!index.isValid())
        return false;
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return false;
    int needed = view.fontMetrics().horizontalAdvance(text) + 8;  // text margins
    if (!index.data(Qt::DecorationRole).isNull())
        needed += view.iconSize().isValid() ? view.iconSize().width() + 4 : 20;
    return needed > view.visualRect(index).width();
}

bool Handle(QAbstractItemView& view, QHelpEvent* event)
{
    const QModelIndex index = view.indexAt(event->pos());
    if (IsCut(view, index)) {
        QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view.viewport(),
                           view.visualRect(index));
    } else {
        QToolTip::hideText();
        event->ignore();
    }
    return true;
}

}  // namespace CTitleTip
