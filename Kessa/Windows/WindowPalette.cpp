#include "Kessa/Windows/WindowPalette.h"

#include <QWidget>

#include "Kessa/Design/Theme.h"
#include "Kessa/Window/Orlet/WindowTheme.h"

namespace kessa {

QPalette windowPalette() {
    QPalette palette;
    const QColor ground = Theme::Window::ground();
    const QColor raised = Theme::Window::group();
    const QColor ink = Theme::Ink::primary();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor text = group == QPalette::Disabled ? Theme::Ink::tertiary() : ink;
        palette.setColor(group, QPalette::Window, ground);
        palette.setColor(group, QPalette::Base, ground);
        palette.setColor(group, QPalette::AlternateBase, raised);
        palette.setColor(group, QPalette::Button, raised);
        palette.setColor(group, QPalette::Light, raised.lighter(130));
        palette.setColor(group, QPalette::Midlight, raised.lighter(115));
        palette.setColor(group, QPalette::Mid, raised.darker(115));
        palette.setColor(group, QPalette::Dark, raised.darker(150));
        palette.setColor(group, QPalette::Shadow, Qt::black);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::BrightText, ink);
        palette.setColor(group, QPalette::Highlight, Theme::Window::selected());
        palette.setColor(group, QPalette::HighlightedText, ink);
        palette.setColor(group, QPalette::PlaceholderText, Theme::Ink::tertiary());
        palette.setColor(group, QPalette::ToolTipBase, raised);
        palette.setColor(group, QPalette::ToolTipText, ink);
        palette.setColor(group, QPalette::Link, Theme::Window::accent());
        palette.setColor(group, QPalette::LinkVisited, Theme::Window::accent());
    }
    return palette;
}

void useWindowPalette(QWidget& widget) {
    widget.setPalette(windowPalette());
}

}  // namespace kessa
