/*
 * A push button drawn over a white background, with white palette colours, 16-pixel icons and no
 * automatic default; the setters wrap Qt's icon and tooltip calls, and one variant loads the icon
 * by resource number.
 */
#include "CHButton.h"

#include "resources/CResources.h"

#include <QPainter>

CHButton::CHButton(QWidget* parent) : CHButton(QString(), parent) {}

CHButton::CHButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    QPalette p = palette();
    p.setColor(QPalette::Button, Qt::white);
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setIconSize(QSize(16, 16));
    setAutoDefault(false);
}

void CHButton::SetIcon(const QIcon& icon) { setIcon(icon); }

void CHButton::SetIcon(int resourceId) { setIcon(CResources::Icon(resourceId)); }

void CHButton::SetTooltipText(const QString& text) { setToolTip(text); }

void CHButton::paintEvent(QPaintEvent* event)
{
    {
        // Scoped so this painter ends before the base class paints, since a widget accepts one
        // active painter at a time.
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
    }
    QPushButton::paintEvent(event);
}
