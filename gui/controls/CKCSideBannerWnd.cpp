/*
 * Draws a banner strip across the top of a host dialog and fits the dialog around it. Attach moves
 * the dialog's existing children down and enlarges the dialog and its height limits by
 * BannerHeight. It then installs an event filter, so that each later resize of the dialog reaches
 * UpdateSize and stretches the banner again. The setters only store a value and schedule a
 * repaint; paintEvent reads all of them together.
 */
#include "gui/controls/CKCSideBannerWnd.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

CKCSideBannerWnd::CKCSideBannerWnd(QWidget* parent) : QWidget(parent)
{
    // paintEvent fills its whole rectangle with the gradient, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int CKCSideBannerWnd::BannerHeight() const
{
    const int line = fontMetrics().height();
    // Leaves room for the title, the text lines and the margins, and is never under 48: a 15-pixel
    // line gives max(48, 57) = 57, and a 10-pixel line gives max(48, 42) = 48.
    return std::max(48, line * 3 + 12);
}

void CKCSideBannerWnd::Attach(QWidget* dialog)
{
    if (!dialog)
        return;
    const int height = BannerHeight();
    // Make room: everything already on the dialog moves down.
    for (QObject* child : dialog->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && widget != this && !widget->isWindow())
            widget->move(widget->x(), widget->y() + height);
    }
    setParent(dialog);
    // A fixed-size dialog stays fixed, only taller.
    if (dialog->maximumHeight() < QWIDGETSIZE_MAX)
        dialog->setMaximumHeight(dialog->maximumHeight() + height);
    if (dialog->minimumHeight() > 0)
        dialog->setMinimumHeight(dialog->minimumHeight() + height);
    dialog->resize(dialog->width(), dialog->height() + height);
    setGeometry(0, 0, dialog->width(), height);
    // Without this filter the banner would keep the width the dialog had when it was attached.
    dialog->installEventFilter(this);
    show();
    raise();
}

void CKCSideBannerWnd::UpdateSize()
{
    if (QWidget* dialog = parentWidget())
        setGeometry(0, 0, dialog->width(), BannerHeight());
    update();
}

void CKCSideBannerWnd::SetTitle(const QString& title) { m_title = title; update(); }
void CKCSideBannerWnd::SetText(const QString& text) { m_text = text; update(); }
void CKCSideBannerWnd::SetIcon(const QIcon& icon) { m_icon = icon; update(); }
void CKCSideBannerWnd::SetColBkg(const QColor& first) { m_first = first; update(); }
void CKCSideBannerWnd::SetColBkg2(const QColor& second) { m_second = second; update(); }

void CKCSideBannerWnd::SetColors(const QColor& first, const QColor& second)
{
    m_first = first;
    m_second = second;
    update();
}

bool CKCSideBannerWnd::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        UpdateSize();
    // The event is passed on and never swallowed, so the dialog still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void CKCSideBannerWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = rect();

    QLinearGradient gradient(area.topLeft(), area.topRight());
    gradient.setColorAt(0.0, m_first);
    gradient.setColorAt(1.0, m_second);
    painter.fillRect(area, gradient);
    // A thin light line separates the banner from the white dialog body.
    painter.setPen(QColor(255, 255, 255, 160));
    painter.drawLine(area.bottomLeft(), area.bottomRight());

    const int margin = 8;
    // The icon side is capped at 32 and shrinks in a short banner: at height 57 it is min(32, 41)
    // = 32.
    const int iconSide = std::min(32, area.height() - 2 * margin);
    int textLeft = margin;
    if (!m_icon.isNull() && iconSide > 0) {
        const QRect iconRect(area.right() - margin - iconSide, area.top() + (area.height() - iconSide) / 2, iconSide,
                             iconSide);
        m_icon.paint(&painter, iconRect);
    }
    const int textRight = area.right() - margin - (m_icon.isNull() ? 0 : iconSide + margin);

    QFont titleFont = font();
    titleFont.setBold(true);
    // pointSizeF is not positive when the font was set in pixels; in that case 11 points is used.
    titleFont.setPointSizeF(titleFont.pointSizeF() > 0 ? titleFont.pointSizeF() * 1.25 : 11);
    painter.setFont(titleFont);
    painter.setPen(Qt::white);
    const QFontMetrics titleMetrics(titleFont);
    const QRect titleRect(textLeft, margin, std::max(0, textRight - textLeft), titleMetrics.height());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(m_title, Qt::ElideRight, titleRect.width()));

    painter.setFont(font());
    const QFontMetrics textMetrics(font());
    // The subtitle is indented one margin further than the title and takes the rest of the height
    // below it.
    const QRect textRect(textLeft + margin, titleRect.bottom() + 4, std::max(0, textRight - textLeft - margin),
                         area.bottom() - titleRect.bottom() - 4);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_text);
}
