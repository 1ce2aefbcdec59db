/*
 * Keeps a wanted width per column. After each change, and whenever the viewport is resized or
 * shown, it cuts columns from the last one backwards until their total fits the viewport width. A
 * resize the user makes through the header becomes that column's new wanted width. Resizes made by
 * `Fit` itself are ignored through `m_fitting`.
 */
#include "gui/controls/CColumnFit.h"

#include <QEvent>
#include <QHeaderView>
#include <algorithm>

CColumnFit::CColumnFit(QHeaderView& header, QWidget& viewport)
    : QObject(&header), m_header(header), m_viewport(viewport)
{
    m_viewport.installEventFilter(this);
    connect(&m_header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        // While `Fit` applies cut widths, this handler would otherwise store them as the wanted
        // ones.
        if (m_fitting || column < 0) return;
        SetWidth(column, width);
    });
}

void CColumnFit::SetWidth(int column, int width)
{
    if (column < 0) return;
    // Columns not given a width yet keep the one they have.
    while (m_wanted.size() <= static_cast<std::size_t>(column)) {
        const int c = static_cast<int>(m_wanted.size());
        m_wanted.push_back(c < m_header.count() ? m_header.sectionSize(c) : m_header.defaultSectionSize());
    }
    m_wanted[static_cast<std::size_t>(column)] = std::max(0, width);
    Fit();
}

void CColumnFit::Fit()
{
    const int count = std::min(m_header.count(), static_cast<int>(m_wanted.size()));
    int total = 0;
    for (int c = 0; c < count; ++c) total += m_wanted[static_cast<std::size_t>(c)];
    // Before the view is shown its viewport has no real size yet.
    int excess = m_viewport.isVisible() ? total - m_viewport.width() : 0;
    m_fitting = true;
    for (int c = count - 1; c >= 0; --c) {
        const int wanted = m_wanted[static_cast<std::size_t>(c)];
        // Example: wanted widths 100, 200 and 150 in a 380-pixel viewport give an excess of 70,
        // all taken from the last column (150 becomes 80). An excess of 200 would take all 150
        // from the last column and 50 from the middle one.
        const int cut = std::clamp(excess, 0, wanted);
        excess -= cut;
        m_header.resizeSection(c, wanted - cut);
    }
    m_fitting = false;
}

bool CColumnFit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_viewport && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) Fit();
    return QObject::eventFilter(watched, event);
}
