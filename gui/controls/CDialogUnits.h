#pragma once
// Dialog-unit to pixel conversion, computed the way the Windows dialog
// manager does it: the horizontal base unit is the average width of the 52
// Latin letters of the dialog font, the vertical one its height; then
// x * cx / 4 and y * cy / 8. Windows laid out from template geometry keep
// their designed proportions whatever font the desktop uses.
#include <QFont>
#include <QRect>
#include <QSize>

class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);

    int BaseX() const { return m_cx; }
    int BaseY() const { return m_cy; }

    int X(int du) const;  // horizontal dialog units to pixels
    int Y(int du) const;  // vertical dialog units to pixels
    QRect Rect(int x, int y, int width, int height) const;
    QSize Size(int width, int height) const;

private:
    int m_cx = 0;
    int m_cy = 0;
};
