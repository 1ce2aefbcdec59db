/*
 * A small QLabel subclass whose setters change one font property on a copy of the current font and
 * apply it again.
 */
#include "gui/controls/CStaticText.h"

CStaticText::CStaticText(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setAutoFillBackground(false);  // the dialog's white shows through
}

void CStaticText::SetBold(bool bold)
{
    QFont f = font();
    f.setBold(bold);
    setFont(f);
}

void CStaticText::SetFontHeight(int pixels)
{
    // Zero or negative sizes are ignored, since setPixelSize needs a positive value.
    if (pixels <= 0)
        return;
    QFont f = font();
    f.setPixelSize(pixels);
    setFont(f);
}
