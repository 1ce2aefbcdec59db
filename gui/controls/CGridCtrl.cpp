/*
 * A `QTableView` over a `CGridModel` with a grid API: row and column counts, text and an image per
 * cell, fixed rows, and selection queries. With exactly one fixed row, row 0 is hidden in the
 * table and the horizontal header shows it instead, since the model answers `headerData` from row
 * 0. For that reason `ShowHeaderRow` runs after each change of row count or fixed rows. Column
 * widths pass through `CColumnFit` so they stay within the viewport. Viewport tooltips go to
 * `CTitleTip`. Colours are split three ways: the palette for the grid, a style sheet for the
 * header, and the model's background role for cells.
 */
#include "gui/controls/CGridCtrl.h"

#include "gui/controls/CColumnFit.h"
#include "gui/controls/CSystemImageList.h"
#include "gui/controls/CTitleTip.h"
#include "gui/controls/WhitePalette.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QHeaderView>
#include <QHelpEvent>
#include <algorithm>
#include <memory>

namespace {

// An image without text (the status column) is drawn centred in its cell.
class CGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // A cell with text, or without an icon, is painted as usual. Otherwise the item is painted
    // first without its decoration (background, selection, focus), then the icon is drawn centred.
    // Example: a 16x16 icon in a 60x22 cell lands at x+22, y+3.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        if (icon.isNull() || !index.data(Qt::DisplayRole).toString().isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        base.icon = QIcon();
        // Without this flag the style would neither reserve room for the icon at the left nor draw
        // it there.
        base.features &= ~QStyleOptionViewItem::HasDecoration;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);
        const QSize size = option.decorationSize;
        const QRect target(option.rect.x() + (option.rect.width() - size.width()) / 2,
                           option.rect.y() + (option.rect.height() - size.height()) / 2, size.width(), size.height());
        icon.paint(painter, target);
    }
};

}  // namespace

CGridCtrl::CGridCtrl(QWidget* parent) : QTableView(parent), m_model(new CGridModel(this))
{
    setModel(m_model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setShowGrid(true);
    setIconSize(QSize(16, 16));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    verticalHeader()->hide();
    // Every row is as high as the font: the view never asks the rows for
    // their sizes, however many there are.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // It stays hidden until `SetFixedRowCount(1)` makes it show row 0.
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    // Columns stay within the visible width; a long text is shown whole in
    // its title tip.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // `SetColumnWidth` goes through this object, so the widths the view actually has may be
    // smaller than the ones requested.
    m_fit = new CColumnFit(*horizontalHeader(), *viewport());  // header-owned
    // Dropped files are the window's business.
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    setDragEnabled(false);
    setItemDelegate(std::make_unique<CGridDelegate>(this).release());  // parent-owned
    // Called with the default fixed colour so that the header style sheet and the model's colours
    // are set from the start.
    SetGridBkColor(Qt::white);
    SetFixedBkColor(m_fixedBk);
}

CGridCtrl::~CGridCtrl() = default;

void CGridCtrl::SetImageList(CSystemImageList* list)
{
    m_imageList = list;
    m_model->SetImageList(list);
}

void CGridCtrl::ShowHeaderRow()
{
    // Row 0 is hidden exactly when one fixed row is set, because the header then shows it. Nothing
    // happens while there are no rows, which is why every call that adds rows runs this again.
    const bool asHeader = m_fixedRows == 1;
    if (GetRowCount() > 0 && isRowHidden(0) != asHeader) setRowHidden(0, asHeader);
}

bool CGridCtrl::SetRowCount(int rows)
{
    if (rows < 0)
        return false;
    m_model->SetRowCount(rows);
    ShowHeaderRow();
    return true;
}

bool CGridCtrl::SetColumnCount(int columns)
{
    if (columns < 0)
        return false;
    m_model->SetColumnCount(columns);
    ShowHeaderRow();
    return true;
}

void CGridCtrl::SetFixedRowCount(int rows)
{
    // Negative counts become 0. The model is told first because its header data, backgrounds and
    // selectable flags depend on the count.
    m_fixedRows = std::max(0, rows);
    m_model->SetFixedRows(m_fixedRows);
    ShowHeaderRow();
    horizontalHeader()->setVisible(m_fixedRows == 1);
}

// Only stored and returned; neither drawing nor selection treats fixed columns differently.
void CGridCtrl::SetFixedColumnCount(int columns) { m_fixedColumns = std::max(0, columns); }

bool CGridCtrl::SetColumnWidth(int column, int width)
{
    // A negative width or a column out of range fails; otherwise the value becomes the column's
    // wanted width, which `CColumnFit` may cut.
    if (column < 0 || column >= GetColumnCount() || width < 0)
        return false;
    m_fit->SetWidth(column, width);
    return true;
}

int CGridCtrl::GetColumnWidth(int column) const
{
    if (column < 0 || column >= GetColumnCount())
        return 0;
    // The width the column has now, which may be less than the width last set when the columns had
    // to shrink to fit.
    return columnWidth(column);
}

int CGridCtrl::InsertRow(const std::string& text)
{
    // A row of one cell; the model leaves the row's other cells at their defaults.
    CGridModel::Row row(1);
    row[0].text = text;
    return AppendRows({std::move(row)});
}

int CGridCtrl::AppendRows(std::vector<CGridModel::Row> rows)
{
    const int first = m_model->AppendRows(std::move(rows));
    ShowHeaderRow();
    return first;
}

bool CGridCtrl::DeleteRow(int row) { return DeleteRows(row, 1); }

bool CGridCtrl::DeleteRows(int first, int count)
{
    // The rows must lie within the grid. With 10 rows, `DeleteRows(8, 3)` fails and deletes
    // nothing.
    if (first < 0 || count < 1 || first + count > GetRowCount())
        return false;
    m_model->RemoveRows(first, count);
    return true;
}

// Keeps only the fixed rows; when there are no more rows than fixed ones, nothing is removed.
void CGridCtrl::DeleteNonFixedRows() { m_model->SetRowCount(std::min(m_fixedRows, GetRowCount())); }

bool CGridCtrl::SetItemText(int row, int column, const std::string& text)
{
    return m_model->SetText(row, column, text);
}

std::string CGridCtrl::GetItemText(int row, int column) const
{
    const CGridModel::Cell* cell = m_model->CellAt(row, column);
    return cell ? cell->text : std::string();
}

bool CGridCtrl::SetItemImage(int row, int column, int image)
{
    return m_model->SetImage(row, column, image);
}

void CGridCtrl::SetItemImages(const std::vector<int>& rows, int column, int image)
{
    m_model->SetImages(rows, column, image);
}

int CGridCtrl::GetItemImage(int row, int column) const
{
    const CGridModel::Cell* cell = m_model->CellAt(row, column);
    return cell ? cell->image : -1;
}

CCellRange CGridCtrl::GetSelectedCellRange() const
{
    // From the selection's ranges, not its cells: a selection of many
    // thousand rows is a handful of ranges.
    CCellRange range;
    // Example: ranges of rows 2–4 and row 9, both over columns 0–3, give rows 2–9 and columns 0–3,
    // which includes the unselected rows 5–8.
    for (const QItemSelectionRange& part : selectionModel()->selection()) {
        if (!part.isValid()) continue;
        if (!range.IsValid()) {
            range.minRow = part.top();
            range.maxRow = part.bottom();
            range.minCol = part.left();
            range.maxCol = part.right();
            continue;
        }
        range.minRow = std::min(range.minRow, part.top());
        range.maxRow = std::max(range.maxRow, part.bottom());
        range.minCol = std::min(range.minCol, part.left());
        range.maxCol = std::max(range.maxCol, part.right());
    }
    return range;
}

bool CGridCtrl::IsCellSelected(int row, int column) const
{
    if (row < 0 || row >= GetRowCount() || column < 0 || column >= GetColumnCount())
        return false;
    return selectionModel()->isSelected(m_model->index(row, column));
}

std::vector<int> CGridCtrl::SelectedRowsOf(int column) const
{
    std::vector<int> rows;
    // Ranges can overlap, so the same row may be collected twice; the sort and unique below leave
    // each row once.
    for (const QItemSelectionRange& part : selectionModel()->selection()) {
        if (!part.isValid() || column < part.left() || column > part.right()) continue;
        for (int row = part.top(); row <= part.bottom(); ++row) rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void CGridCtrl::SelectRows(int first, int last)
{
    // The header rows are never selected and the end is clamped to the last row. With one fixed
    // row and 50 rows, `SelectRows(0, 99)` selects rows 1–49.
    first = std::max(first, m_fixedRows);
    last = std::min(last, GetRowCount() - 1);
    if (first > last || GetColumnCount() == 0)
        return;
    const QItemSelection range(m_model->index(first, 0), m_model->index(last, GetColumnCount() - 1));
    selectionModel()->select(range, QItemSelectionModel::Select);
}

void CGridCtrl::SetListMode(bool on)
{
    m_listMode = on;
    setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void CGridCtrl::SetHeaderAccessibleName(int column, const QString& name)
{
    m_model->SetHeaderAccessibleName(column, name);
}

void CGridCtrl::SetGridBkColor(const QColor& color)
{
    // The grid paints its own light background: its text and selection
    // must not come from a dark desktop palette.
    QPalette p = WhitePalette(palette());
    // `Base` fills the cells and `Window` the area around them.
    p.setColor(QPalette::Base, color);
    p.setColor(QPalette::Window, color);
    setPalette(p);
}

void CGridCtrl::SetTextBkColor(const QColor& color)
{
    m_textBk = color;
    // The model serves these as `BackgroundRole`, rows below the fixed count taking this colour
    // and fixed rows `m_fixedBk`.
    m_model->SetColors(m_textBk, m_fixedBk);
}

void CGridCtrl::SetFixedBkColor(const QColor& color)
{
    m_fixedBk = color;
    // A style sheet keeps the header from the grid's palette: its light
    // background gets its dark text here.
    horizontalHeader()->setStyleSheet(QStringLiteral("QHeaderView::section { background-color: %1; color: black;"
                                                     " padding-left: 4px; border: 0px; border-right: 1px solid #b0b0c8;"
                                                     " border-bottom: 1px solid #b0b0c8; }")
                                          .arg(color.name()));
    m_model->SetColors(m_textBk, m_fixedBk);
}

void CGridCtrl::Refresh() { viewport()->update(); }

bool CGridCtrl::viewportEvent(QEvent* event)
{
    // Tooltip events are answered by the title tip alone, and its result is returned; the base
    // class never sees them.
    if (event->type() == QEvent::ToolTip)
        return CTitleTip::Handle(*this, static_cast<QHelpEvent*>(event));
    return QTableView::viewportEvent(event);
}
