#include "Kessa/Window/Orlet/StatusCapsule.h"

#include <QPainter>
#include <cmath>

#include "Kessa/Design/ContinuousShape.h"
#include "Kessa/Design/Design.h"

namespace kessa {

StatusCapsule::StatusCapsule(const QColor& color, const QString& text, QWidget* parent)
    : QWidget(parent), color_(color), text_(text) {
    setFont(defaultFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

QFont StatusCapsule::defaultFont() {
    return Design::satoshi(11, Design::Weight::medium);
}

QSize StatusCapsule::size(const QString& text, const QFont& font) {
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text);
    return QSize(static_cast<int>(std::ceil(2 * kSidePadding + kDotSize + kSpacing + textWidth)), kHeight);
}

QSize StatusCapsule::sizeHint() const {
    return size(text_, font());
}

void StatusCapsule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), color_, text_, font());
}

void StatusCapsule::paint(QPainter& painter, const QRectF& bounds, const QColor& color, const QString& text,
                          const QFont& font) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = color;
    tint.setAlphaF(color.alphaF() * 0.14f);
    painter.fillPath(continuousCapsule(bounds), tint);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(bounds.left() + kSidePadding, bounds.top() + (bounds.height() - kDotSize) / 2,
                               kDotSize, kDotSize));
    painter.setPen(color);
    painter.setFont(font);
    const qreal textLeft = kSidePadding + kDotSize + kSpacing;
    painter.drawText(
        QRectF(bounds.left() + textLeft, bounds.top(), bounds.width() - textLeft, bounds.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter.restore();
}

}  // namespace kessa
