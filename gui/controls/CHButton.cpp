#include "gui/controls/CHButton.h"

#include "gui/controls/CResources.h"
#include "gui/controls/WhitePalette.h"

#include <QPainter>

CHButton::CHButton(QWidget* parent) : CHButton(QString(), parent) {}

CHButton::CHButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    // The face is white wherever the button stands, so its text is dark.
    setPalette(WhitePalette(palette()));
    setIconSize(QSize(16, 16));
    setAutoDefault(false);
    setAttribute(Qt::WA_Hover);  // repaint the frame when the mouse comes and goes
}

void CHButton::SetIcon(const QIcon& icon) { setIcon(icon); }

void CHButton::SetIcon(int resourceId) { setIcon(CResources::Icon(resourceId)); }

void CHButton::SetTooltipText(const QString& text)
{
    setToolTip(text);
    // Screen readers say the tool tip; an icon-only button is known by it.
    setAccessibleDescription(text.trimmed());
    if (this->text().trimmed().isEmpty())
        setAccessibleName(text.trimmed());
}

void CHButton::paintEvent(QPaintEvent*)
{
    // Our own face: white, a thin frame that shows hover, press, focus and
    // the default button, then the icon left of the text, centred together.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool pressed = isDown() || isChecked();
    QColor border = isEnabled() ? QColor(150, 160, 170) : QColor(200, 200, 200);
    if (underMouse() && isEnabled())
        border = QColor(82, 134, 159);
    if (hasFocus() || isDefault())
        border = QColor(82, 134, 159);
    painter.setPen(QPen(border, hasFocus() || isDefault() ? 1.6 : 1.0));
    painter.setBrush(pressed ? QColor(232, 240, 244) : QColor(Qt::white));
    painter.drawRoundedRect(frame, 3, 3);

    const QString label = text();
    const QSize iconArea = icon().isNull() ? QSize(0, 0) : iconSize();
    const int gap = (!label.trimmed().isEmpty() && !icon().isNull()) ? 5 : 0;
    const int textWidth = label.trimmed().isEmpty() ? 0 : fontMetrics().horizontalAdvance(label);
    const int total = iconArea.width() + gap + textWidth;
    int x = (width() - total) / 2 + (pressed ? 1 : 0);
    const int shift = pressed ? 1 : 0;
    if (!icon().isNull()) {
        const QRect iconRect(x, (height() - iconArea.height()) / 2 + shift, iconArea.width(), iconArea.height());
        icon().paint(&painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        x += iconArea.width() + gap;
    }
    if (textWidth > 0) {
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        painter.drawText(QRect(x, shift, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, label);
    }
}
