#pragma once
// Keeps the columns of a list within the width the user can see: each
// column has the width it was given, and when together they are wider than
// the visible width (a vertical scroll bar takes room, the window got
// narrower) the last columns give up what is missing, so no horizontal
// scroll bar is ever needed. A column the user resizes keeps the new width.
#include <QObject>
#include <vector>

class QHeaderView;

class CColumnFit : public QObject {
public:
    // Follows the header's viewport (its parent view's visible area).
    CColumnFit(QHeaderView& header, QWidget& viewport);

    void SetWidth(int column, int width);
    // Applies the given widths within the visible width.
    void Fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QHeaderView& m_header;
    QWidget& m_viewport;
    std::vector<int> m_wanted;
    bool m_fitting = false;
};
