#include "Kessa/Window/Orlet/StatusCapsule.h"

#include <QPainter>
#include <cmath>

#include "Kessa/Design/ContinuousShape.h"
#include "Kessa/Design/Design.h"

namespace kessa {

StatusCapsule::StatusCapsule(const QColor& color, const QString& text, QWidget* parent)
    : QWidget(parent), color_(color), text_(text) {
    setFont(Design::satoshi(11, Design::Weight::medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

QSize StatusCapsule::sizeHint() const {
    const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(text_);
    return QSize(static_cast<int>(std::ceil(2 * kSidePadding + kDotSize + kSpacing + textWidth)), kHeight);
}

void StatusCapsule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    QColor tint = color_;
    tint.setAlphaF(color_.alphaF() * 0.14f);
    painter.fillPath(continuousCapsule(bounds), tint);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(kSidePadding, (bounds.height() - kDotSize) / 2, kDotSize, kDotSize));
    painter.setPen(color_);
    painter.setFont(font());
    const qreal textLeft = kSidePadding + kDotSize + kSpacing;
    painter.drawText(QRectF(textLeft, 0, bounds.width() - textLeft, bounds.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
}

}  // namespace kessa
