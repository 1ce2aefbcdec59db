/*
 * Implements the report list on a QTreeWidget whose top-level items are the rows. Each public call
 * runs its work through OnOwnThread, which runs it at once on the widget's thread and otherwise
 * hands it over with crossthread::RunAndWait and blocks until it is done. Cell text is kept as a
 * QString, and the original bytes are stored under kBytesRole only when UTF-8 decoding would not
 * give them back; readers prefer those bytes. A value under kProgressRole makes CProgressDelegate
 * paint a bar instead of the text, and clearing it brings the text back. Tool-tip events on the
 * viewport go to CTitleTip.
 */
#include "gui/controls/CXListCtrl.h"

#include "gui/controls/CColumnFit.h"
#include "gui/controls/CSystemImageList.h"
#include "gui/controls/CTitleTip.h"
#include "gui/controls/CrossThreadCall.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QThread>
#include <algorithm>
#include <memory>
#include <utility>

namespace {

// These roles start at Qt::UserRole so they cannot clash with Qt's own display, icon or tool-tip
// roles; kBytesRole also holds the column titles on the header item.
constexpr int kBytesRole = Qt::UserRole;          // the cell text as given
constexpr int kImageRole = Qt::UserRole + 1;      // row image index (column 0)
// An unset value means no bar, which GetProgress reports as -1.
constexpr int kProgressRole = Qt::UserRole + 2;   // 0..100 while a bar runs

// Invalid UTF-8 becomes replacement characters, so the result can differ from the input bytes;
// SetCellText relies on that difference.
QString FromBytes(const std::string& bytes) { return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())); }

// The text shown, and the bytes as given only where the text cannot give
// them back (a name that is not UTF-8): a long job list keeps one copy.
void SetCellText(QTreeWidgetItem* item, int column, const std::string& text)
{
    const QString shown = FromBytes(text);
    // A round-trip test: a lone byte 0xFF decodes to U+FFFD, which encodes back as three bytes, so
    // the strings differ and the raw bytes are kept.
    if (shown.toStdString() != text)
        item->setData(column, kBytesRole, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    else if (item->data(column, kBytesRole).isValid())
        item->setData(column, kBytesRole, QVariant());
    item->setText(column, shown);
}

// Draws a progress bar with its percentage over a cell that has one.
class CProgressDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariant progress = index.data(kProgressRole);
        // With no progress value, the cell paints normally, with its text and icon.
        if (!progress.isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const int percent = progress.toInt();
        QStyleOptionProgressBar bar;
        // Sets the bar 2 pixels inside the cell on every side: a 100x20 cell gives a 96x16 bar.
        bar.rect = option.rect.adjusted(2, 2, -2, -2);
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = percent;
        bar.text = QStringLiteral("%1%").arg(percent);
        bar.textVisible = true;
        bar.textAlignment = Qt::AlignCenter;
        bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
        bar.palette = option.palette;
        bar.fontMetrics = option.fontMetrics;
        const QWidget* widget = option.widget;
        // Uses the view's own style when the option names a widget, and the application style
        // otherwise.
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
    }
};

}  // namespace

template <typename F> void CXListCtrl::OnOwnThread(F&& work)
{
    // Already on the owning thread, the work runs inline, because a blocking queued call to one's
    // own thread would wait forever.
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    // The caller blocks until the list's thread has run the work, so the [&] callers can capture
    // locals by reference.
    crossthread::RunAndWait(this, std::forward<F>(work));
}

CXListCtrl::CXListCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideRight);
    setIconSize(QSize(16, 16));
    setColumnCount(0);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setItemDelegate(std::make_unique<CProgressDelegate>(this).release());  // parent-owned
    // Columns stay within the visible width; a long text is shown whole in
    // its title tip.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Column widths go through m_fit; InsertColumn sets them there rather than on the header.
    m_fit = new CColumnFit(*header(), *viewport());  // header-owned
    // "Selection always shown": the inactive highlight looks like the active one.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);
}

CXListCtrl::~CXListCtrl() = default;

void CXListCtrl::SetImageList(CSystemImageList* list)
{
    // Rebuilds every row's icon from its stored image index, so a list set after rows were added
    // still gives them icons; a null list clears the icons but keeps the indices for a later list.
    OnOwnThread([this, list] {
        m_imageList = list;
        for (int r = 0; r < topLevelItemCount(); ++r) {
            QTreeWidgetItem* row = topLevelItem(r);
            const QVariant image = row->data(0, kImageRole);
            row->setIcon(0, image.isValid() && m_imageList ? m_imageList->Icon(image.toInt()) : QIcon());
        }
    });
}

int CXListCtrl::InsertColumn(int column, const std::string& title, int width)
{
    int result = -1;
    OnOwnThread([&] {
        const int count = columnCount();
        // Clamps the position into 0..count, and the clamped index is returned: with 3 columns,
        // InsertColumn(7, ...) inserts at 3 and returns 3, and -1 inserts at 0.
        column = std::clamp(column, 0, count);
        QTreeWidgetItem* head = headerItem();
        // Shift the existing titles right of the new column.
        setColumnCount(count + 1);
        // Walks down from the new last column so no title is overwritten before it is copied: with
        // A,B,C and an insert at 1, column 3 gets C, then 2 gets B, which frees column 1.
        for (int c = count; c > column; --c) {
            head->setText(c, head->text(c - 1));
            head->setData(c, kBytesRole, head->data(c - 1, kBytesRole));
            m_fit->SetWidth(c, columnWidth(c - 1));
        }
        head->setText(column, FromBytes(title));
        // Titles always store their bytes, unlike cells, because GetColumnTitle reads only this
        // role.
        head->setData(column, kBytesRole, QByteArray(title.data(), static_cast<qsizetype>(title.size())));
        head->setTextAlignment(column, Qt::AlignLeft | Qt::AlignVCenter);
        // A negative width is taken as 0.
        m_fit->SetWidth(column, std::max(0, width));
        result = column;
    });
    return result;
}

std::string CXListCtrl::GetColumnTitle(int column) const
{
    if (column < 0 || column >= columnCount())
        return {};
    const QByteArray b = headerItem()->data(column, kBytesRole).toByteArray();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// Shared bounds check: it gives null for any index outside 0..count-1, which callers treat as a
// call to ignore. In this file it is called only inside OnOwnThread work.
QTreeWidgetItem* CXListCtrl::Row(int row) const
{
    if (row < 0 || row >= topLevelItemCount())
        return nullptr;
    return topLevelItem(row);
}

int CXListCtrl::InsertItem(int row, const std::string& text, int image)
{
    int result = -1;
    OnOwnThread([&] {
        // A negative row inserts first, and any row at or past the end appends.
        const int at = std::clamp(row, 0, topLevelItemCount());
        auto fresh = std::make_unique<QTreeWidgetItem>();
        QTreeWidgetItem* item = fresh.get();
        insertTopLevelItem(at, fresh.release());  // the tree owns its items
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        SetCellText(item, 0, text);
        // A negative image stores no kImageRole, so GetItemImage returns -1 and SetImageList gives
        // the row no icon.
        if (image >= 0) {
            item->setData(0, kImageRole, image);
            item->setIcon(0, m_imageList ? m_imageList->Icon(image) : QIcon());
        }
        result = at;
    });
    return result;
}

int CXListCtrl::GetItemCount() const
{
    int count = 0;
    // The const_cast is needed because OnOwnThread is not const; the work only reads.
    const_cast<CXListCtrl*>(this)->OnOwnThread([&] { count = topLevelItemCount(); });
    return count;
}

void CXListCtrl::SetItemText(int row, int column, const std::string& text)
{
    OnOwnThread([&] {
        QTreeWidgetItem* item = Row(row);
        if (!item || column < 0 || column >= columnCount())
            return;
        SetCellText(item, column, text);
    });
}

std::string CXListCtrl::GetItemText(int row, int column) const
{
    std::string text;
    const_cast<CXListCtrl*>(this)->OnOwnThread([&] {
        const QTreeWidgetItem* item = Row(row);
        if (!item || column < 0 || column >= columnCount())
            return;
        const QVariant bytes = item->data(column, kBytesRole);
        // Stored bytes are the exact original; without them the text came from valid UTF-8 and
        // converts back unchanged, as SetCellText checked.
        if (bytes.isValid()) {
            const QByteArray b = bytes.toByteArray();
            text.assign(b.constData(), static_cast<std::size_t>(b.size()));
        } else {
            text = item->text(column).toStdString();
        }
    });
    return text;
}

int CXListCtrl::GetItemImage(int row) const
{
    int image = -1;
    const_cast<CXListCtrl*>(this)->OnOwnThread([&] {
        if (const QTreeWidgetItem* item = Row(row)) {
            const QVariant v = item->data(0, kImageRole);
            image = v.isValid() ? v.toInt() : -1;
        }
    });
    return image;
}

void CXListCtrl::EnsureVisible(int row)
{
    OnOwnThread([&] {
        if (QTreeWidgetItem* item = Row(row))
            scrollToItem(item);
    });
}

void CXListCtrl::StartProgress(int row, int column)
{
    OnOwnThread([&] {
        QTreeWidgetItem* item = Row(row);
        // Starting again resets any earlier percentage to 0.
        if (item && column >= 0 && column < columnCount())
            item->setData(column, kProgressRole, 0);
    });
}

void CXListCtrl::SetProgress(int row, int column, int percent)
{
    OnOwnThread([&] {
        QTreeWidgetItem* item = Row(row);
        // Only a started bar is updated, and SetProgress without StartProgress does nothing; 150
        // is stored as 100 and -5 as 0.
        if (item && column >= 0 && column < columnCount() && item->data(column, kProgressRole).isValid())
            item->setData(column, kProgressRole, std::clamp(percent, 0, 100));
    });
}

void CXListCtrl::EndProgress(int row, int column)
{
    OnOwnThread([&] {
        QTreeWidgetItem* item = Row(row);
        if (item && column >= 0 && column < columnCount())
            item->setData(column, kProgressRole, QVariant());
    });
}

// Stored values are always 0..100, so -1 can only mean that there is no bar.
bool CXListCtrl::HasProgress(int row, int column) const { return GetProgress(row, column) >= 0; }

int CXListCtrl::GetProgress(int row, int column) const
{
    int percent = -1;
    const_cast<CXListCtrl*>(this)->OnOwnThread([&] {
        const QTreeWidgetItem* item = Row(row);
        if (!item || column < 0 || column >= columnCount())
            return;
        const QVariant v = item->data(column, kProgressRole);
        percent = v.isValid() ? v.toInt() : -1;
    });
    return percent;
}

bool CXListCtrl::viewportEvent(QEvent* event)
{
    // Tool-tip events never reach the default handler, so the title tip alone decides whether
    // anything is shown.
    if (event->type() == QEvent::ToolTip)
        return CTitleTip::Handle(*this, static_cast<QHelpEvent*>(event));
    return QTreeWidget::viewportEvent(event);
}
