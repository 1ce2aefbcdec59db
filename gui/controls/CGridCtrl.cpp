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

constexpr int kBytesRole = Qt::UserRole;       // the cell text as given (bytes)
constexpr int kImageRole = Qt::UserRole + 1;   // image index, absent for none

QString FromBytes(const std::string& bytes) { return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())); }

// An image without text (the status column) is drawn centred in its cell.
class CGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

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

CGridCtrl::CGridCtrl(QWidget* parent) : QTableWidget(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setShowGrid(true);
    setIconSize(QSize(16, 16));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    // Columns stay within the visible width; a long text is shown whole in
    // its title tip.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_fit = new CColumnFit(*horizontalHeader(), *viewport());  // header-owned
    // Dropped files are the window's business.
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    setDragEnabled(false);
    setItemDelegate(std::make_unique<CGridDelegate>(this).release());  // parent-owned
    SetGridBkColor(Qt::white);
    SetFixedBkColor(m_fixedBk);
}

CGridCtrl::~CGridCtrl() = default;

void CGridCtrl::SetImageList(CSystemImageList* list)
{
    m_imageList = list;
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c)
            if (Cell(r, c))
                SetItemImage(r, c, GetItemImage(r, c));
}

QTableWidgetItem* CGridCtrl::Cell(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return nullptr;
    return item(row, column);
}

QTableWidgetItem* CGridCtrl::EnsureCell(int row, int column)
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return nullptr;
    QTableWidgetItem* cell = item(row, column);
    if (!cell) {
        auto fresh = std::make_unique<QTableWidgetItem>();
        cell = fresh.get();
        setItem(row, column, fresh.release());  // the table owns its items
        const bool fixed = row < m_fixedRows;
        cell->setFlags(fixed ? Qt::ItemIsEnabled : (Qt::ItemIsEnabled | Qt::ItemIsSelectable));
        if (fixed)
            cell->setBackground(m_fixedBk);
        else
            cell->setBackground(m_textBk);
    }
    return cell;
}

void CGridCtrl::StyleRow(int row)
{
    const bool fixed = row < m_fixedRows;
    for (int c = 0; c < columnCount(); ++c) {
        QTableWidgetItem* cell = EnsureCell(row, c);
        cell->setFlags(fixed ? Qt::ItemIsEnabled : (Qt::ItemIsEnabled | Qt::ItemIsSelectable));
        cell->setBackground(fixed ? m_fixedBk : m_textBk);
    }
    // One fixed row is drawn as the frozen column header, so it stays in
    // view while the items scroll.
    const bool asHeader = m_fixedRows == 1 && row == 0;
    setRowHidden(row, asHeader);
    if (asHeader) {
        for (int c = 0; c < columnCount(); ++c) {
            QTableWidgetItem* header = horizontalHeaderItem(c);
            if (!header) {
                setHorizontalHeaderItem(c, std::make_unique<QTableWidgetItem>().release());
                header = horizontalHeaderItem(c);
            }
            header->setText(item(0, c)->text());
            header->setIcon(item(0, c)->icon());
            header->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
}

bool CGridCtrl::SetRowCount(int rows)
{
    if (rows < 0)
        return false;
    const int old = rowCount();
    setRowCount(rows);
    for (int r = old; r < rows; ++r)
        StyleRow(r);
    return true;
}

bool CGridCtrl::SetColumnCount(int columns)
{
    if (columns < 0)
        return false;
    setColumnCount(columns);
    for (int r = 0; r < rowCount(); ++r)
        StyleRow(r);
    return true;
}

void CGridCtrl::SetFixedRowCount(int rows)
{
    m_fixedRows = std::max(0, rows);
    for (int r = 0; r < rowCount(); ++r)
        StyleRow(r);
    horizontalHeader()->setVisible(m_fixedRows == 1);
}

void CGridCtrl::SetFixedColumnCount(int columns) { m_fixedColumns = std::max(0, columns); }

bool CGridCtrl::SetColumnWidth(int column, int width)
{
    if (column < 0 || column >= columnCount() || width < 0)
        return false;
    m_fit->SetWidth(column, width);
    return true;
}

int CGridCtrl::GetColumnWidth(int column) const
{
    if (column < 0 || column >= columnCount())
        return 0;
    return columnWidth(column);
}

int CGridCtrl::InsertRow(const std::string& text)
{
    const int row = rowCount();
    insertRow(row);
    StyleRow(row);
    SetItemText(row, 0, text);
    return row;
}

bool CGridCtrl::DeleteRow(int row)
{
    if (row < 0 || row >= rowCount())
        return false;
    removeRow(row);
    return true;
}

void CGridCtrl::DeleteNonFixedRows()
{
    while (rowCount() > m_fixedRows)
        removeRow(rowCount() - 1);
}

bool CGridCtrl::SetItemText(int row, int column, const std::string& text)
{
    QTableWidgetItem* cell = EnsureCell(row, column);
    if (!cell)
        return false;
    cell->setData(kBytesRole, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    cell->setText(FromBytes(text));
    if (row == 0 && m_fixedRows == 1)
        StyleRow(0);
    return true;
}

std::string CGridCtrl::GetItemText(int row, int column) const
{
    const QTableWidgetItem* cell = Cell(row, column);
    if (!cell)
        return {};
    const QVariant bytes = cell->data(kBytesRole);
    if (bytes.isValid()) {
        const QByteArray b = bytes.toByteArray();
        return std::string(b.constData(), static_cast<std::size_t>(b.size()));
    }
    return cell->text().toStdString();
}

bool CGridCtrl::SetItemImage(int row, int column, int image)
{
    QTableWidgetItem* cell = EnsureCell(row, column);
    if (!cell)
        return false;
    if (image < 0) {
        cell->setData(kImageRole, QVariant());
        cell->setIcon(QIcon());
    } else {
        cell->setData(kImageRole, image);
        cell->setIcon(m_imageList ? m_imageList->Icon(image) : QIcon());
    }
    return true;
}

int CGridCtrl::GetItemImage(int row, int column) const
{
    const QTableWidgetItem* cell = Cell(row, column);
    if (!cell)
        return -1;
    const QVariant image = cell->data(kImageRole);
    return image.isValid() ? image.toInt() : -1;
}

CCellRange CGridCtrl::GetSelectedCellRange() const
{
    CCellRange range;
    const QModelIndexList selected = selectedIndexes();
    for (const QModelIndex& index : selected) {
        if (!range.IsValid()) {
            range.minRow = range.maxRow = index.row();
            range.minCol = range.maxCol = index.column();
            continue;
        }
        range.minRow = std::min(range.minRow, index.row());
        range.maxRow = std::max(range.maxRow, index.row());
        range.minCol = std::min(range.minCol, index.column());
        range.maxCol = std::max(range.maxCol, index.column());
    }
    return range;
}

bool CGridCtrl::IsCellSelected(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return false;
    return selectionModel()->isSelected(model()->index(row, column));
}

void CGridCtrl::SelectRows(int first, int last)
{
    first = std::max(first, m_fixedRows);
    last = std::min(last, rowCount() - 1);
    if (first > last || columnCount() == 0)
        return;
    const QItemSelection range(model()->index(first, 0), model()->index(last, columnCount() - 1));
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
    if (column < 0 || column >= columnCount())
        return;
    if (!horizontalHeaderItem(column))
        setHorizontalHeaderItem(column, std::make_unique<QTableWidgetItem>().release());
    horizontalHeaderItem(column)->setData(Qt::AccessibleTextRole, name);
}

void CGridCtrl::SetGridBkColor(const QColor& color)
{
    // The grid paints its own light background: its text and selection
    // must not come from a dark desktop palette.
    QPalette p = WhitePalette(palette());
    p.setColor(QPalette::Base, color);
    p.setColor(QPalette::Window, color);
    setPalette(p);
}

void CGridCtrl::SetTextBkColor(const QColor& color)
{
    m_textBk = color;
    for (int r = m_fixedRows; r < rowCount(); ++r)
        StyleRow(r);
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
    for (int r = 0; r < std::min(m_fixedRows, rowCount()); ++r)
        StyleRow(r);
}

void CGridCtrl::Refresh() { viewport()->update(); }

bool CGridCtrl::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip)
        return CTitleTip::Handle(*this, static_cast<QHelpEvent*>(event));
    return QTableWidget::viewportEvent(event);
}
