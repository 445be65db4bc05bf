// Sets the colour a label or field draws its text in, whatever the desktop's palette says.
#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace kessa {

inline void setInk(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText, color);
        palette.setColor(group, QPalette::Text, color);
        palette.setColor(group, QPalette::ButtonText, color);
    }
    widget.setPalette(palette);
}

}  // namespace kessa
