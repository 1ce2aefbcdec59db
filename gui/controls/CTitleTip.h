#pragma once
// Title tips: when the text of a cell is cut by its column, its full text is
// shown in a tool tip while the mouse rests on the cell.
#include <QModelIndex>

class QAbstractItemView;
class QHelpEvent;

namespace CTitleTip {

// True when `text` does not fit into the cell `index` of `view` (icon and
// margins included).
bool IsCut(const QAbstractItemView& view, const QModelIndex& index);
// Handles a tool-tip event of the view's viewport: shows the full text of a
// cut cell, hides the tip otherwise. Returns true when the event was used.
bool Handle(QAbstractItemView& view, QHelpEvent* event);

}  // namespace CTitleTip
