#include "gui/controls/CDialogUnits.h"

#include <QFontMetrics>
#include <cstdlib>

namespace {

// a * b / c rounded half away from zero, as the Windows mapping does.
int MulDiv(int a, int b, int c)
{
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    const long long q = product >= 0 ? (product + half) / c : (product - half) / c;
    return static_cast<int>(q);
}

}  // namespace

CDialogUnits::CDialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int width = metrics.horizontalAdvance(letters);
    m_cx = (width / 26 + 1) / 2;
    m_cy = metrics.height();
    if (m_cx < 1)
        m_cx = 1;
    if (m_cy < 1)
        m_cy = 1;
}

int CDialogUnits::X(int du) const { return MulDiv(du, m_cx, 4); }
int CDialogUnits::Y(int du) const { return MulDiv(du, m_cy, 8); }

QRect CDialogUnits::Rect(int x, int y, int width, int height) const
{
    // Map both corners so that adjacent controls share their edges.
    const int left = X(x);
    const int top = Y(y);
    return QRect(left, top, X(x + width) - left, Y(y + height) - top);
}

QSize CDialogUnits::Size(int width, int height) const { return QSize(X(width), Y(height)); }
