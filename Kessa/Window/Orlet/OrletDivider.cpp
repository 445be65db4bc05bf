#include "Kessa/Window/Orlet/OrletDivider.h"

#include <QPainter>

#include "Kessa/Window/Orlet/WindowTheme.h"

namespace kessa {

OrletDivider::OrletDivider(qreal leading, QWidget* parent) : QWidget(parent), leading_(leading) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OrletDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool leftToRight = layoutDirection() == Qt::LeftToRight;
    const qreal left = leftToRight ? leading_ : kTrailing;
    const qreal right = leftToRight ? kTrailing : leading_;
    const qreal length = width() - left - right;
    if (length > 0) painter.fillRect(QRectF(left, 0, length, 1), Theme::Window::separator());
}

}  // namespace kessa
