#include "gui/controls/WhitePalette.h"

#include <QColor>

QPalette WhitePalette(const QPalette& from)
{
    QPalette p = from;
    const QColor white(Qt::white);
    const QColor black(Qt::black);
    const QColor grey(120, 120, 120);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, white);
        p.setColor(group, QPalette::Base, white);
        p.setColor(group, QPalette::AlternateBase, QColor(245, 245, 245));
        p.setColor(group, QPalette::Button, white);
        // The frames and bevels that styles derive from these, as a light
        // palette has them.
        p.setColor(group, QPalette::Light, white);
        p.setColor(group, QPalette::Midlight, QColor(227, 227, 227));
        p.setColor(group, QPalette::Mid, QColor(160, 160, 160));
        p.setColor(group, QPalette::Dark, QColor(160, 160, 160));
        p.setColor(group, QPalette::Shadow, QColor(105, 105, 105));
        p.setColor(group, QPalette::WindowText, disabled ? grey : black);
        p.setColor(group, QPalette::Text, disabled ? grey : black);
        p.setColor(group, QPalette::ButtonText, disabled ? grey : black);
        p.setColor(group, QPalette::BrightText, white);
        p.setColor(group, QPalette::PlaceholderText, QColor(128, 128, 128));
        // One highlight for active and inactive windows, so a selection
        // stays visible when the window loses the focus.
        p.setColor(group, QPalette::Highlight, disabled ? QColor(145, 145, 145) : QColor(48, 140, 198));
        p.setColor(group, QPalette::HighlightedText, white);
        p.setColor(group, QPalette::Link, QColor(0, 0, 255));
        p.setColor(group, QPalette::LinkVisited, QColor(255, 0, 255));
    }
    return p;
}
