#pragma once
// Title tips: when the text of a cell is cut by its column, its full text is
// shown while the mouse rests on the cell, in a tip laid exactly over the
// cell and as wide as the text needs, so the text reads on where the cell
// cuts it. The tip goes when the mouse leaves the cell.
#include <QModelIndex>

class QAbstractItemView;
class QHelpEvent;
class QLabel;

namespace CTitleTip {

// True when `text` does not fit into the cell `index` of `view` (icon and
// margins included).
bool IsCut(const QAbstractItemView& view, const QModelIndex& index);
// Handles a tool-tip event of the view's viewport: shows the full text of a
// cut cell, hides the tip otherwise. Returns true when the event was used.
bool Handle(QAbstractItemView& view, QHelpEvent* event);
// The view's tip while one exists (shown or hidden); null before the first.
QLabel* Tip(const QAbstractItemView& view);

}  // namespace CTitleTip
