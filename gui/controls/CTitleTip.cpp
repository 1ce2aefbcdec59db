#include "gui/controls/CTitleTip.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <algorithm>

namespace {

const char* const kTipName = "CTitleTip";
constexpr int kTextMargin = 4;  // as the item delegate leaves beside its text

// The tip of one view: follows the mouse on the viewport and goes as soon as
// the mouse leaves the cell, the view scrolls or a button is pressed.
class TipLabel : public QLabel {
public:
    explicit TipLabel(QAbstractItemView& view)
        : QLabel(&view, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput), m_view(view)
    {
        setObjectName(QString::fromLatin1(kTipName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setForegroundRole(QPalette::ToolTipText);
        setBackgroundRole(QPalette::ToolTipBase);
        setAutoFillBackground(true);
        setTextFormat(Qt::PlainText);
        setContentsMargins(kTextMargin - 1, 0, kTextMargin - 1, 0);
        // Moves without a button held reach the viewport only while it
        // tracks the mouse: the tip must see the mouse leave its cell.
        m_view.viewport()->setMouseTracking(true);
        m_view.viewport()->installEventFilter(this);
    }

    void ShowFor(const QModelIndex& index)
    {
        m_index = index;
        const QRect cell = m_view.visualRect(index);
        const QString text = index.data(Qt::DisplayRole).toString();
        setFont(m_view.font());
        setText(text);
        // The text starts where the cell's own text starts.
        int textLeft = cell.left();
        if (!index.data(Qt::DecorationRole).isNull())
            textLeft += (m_view.iconSize().isValid() ? m_view.iconSize().width() : 16) + kTextMargin;
        const int width = std::max(cell.right() + 1 - textLeft, fontMetrics().horizontalAdvance(text) + 2 * kTextMargin);
        const QPoint origin = m_view.viewport()->mapToGlobal(QPoint(textLeft, cell.top()));
        setGeometry(origin.x(), origin.y(), width, cell.height());
        show();
        raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (isVisible()) {
            switch (event->type()) {
            case QEvent::MouseMove:
                if (m_view.indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()) != m_index) hide();
                break;
            case QEvent::Leave:
            case QEvent::Wheel:
            case QEvent::MouseButtonPress:
            case QEvent::Hide:
            case QEvent::Resize:
                hide();
                break;
            default:
                break;
            }
        }
        return QLabel::eventFilter(watched, event);
    }

private:
    QAbstractItemView& m_view;
    QPersistentModelIndex m_index;
};

}  // namespace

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

QLabel* Tip(const QAbstractItemView& view)
{
    return view.findChild<QLabel*>(QString::fromLatin1(kTipName), Qt::FindDirectChildrenOnly);
}

bool Handle(QAbstractItemView& view, QHelpEvent* event)
{
    const QModelIndex index = view.indexAt(event->pos());
    QLabel* tip = Tip(view);
    if (IsCut(view, index)) {
        if (!tip) tip = new TipLabel(view);  // view-owned
        static_cast<TipLabel*>(tip)->ShowFor(index);
    } else {
        if (tip) tip->hide();
        event->ignore();
    }
    return true;
}

}  // namespace CTitleTip
