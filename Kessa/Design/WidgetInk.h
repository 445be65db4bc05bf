// Sets the colour a label or field draws its text in, whatever the desktop's palette says; and the
// plain-text label (shown verbatim, never as markup) that the kit builds its texts from.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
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

inline QLabel* plainLabel(const QString& text, const QFont& font, const QColor& ink, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setInk(*label, ink);
    return label;
}

}  // namespace kessa
