#include "Kessa/Design/DashedLine.h"

#include <QPainter>

#include "Kessa/Design/ContinuousShape.h"
#include "Kessa/Design/Decorative.h"
#include "Kessa/Design/Design.h"

namespace kessa {

QPen dashedPen() {
    QPen pen(Design::dash(), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    pen.setDashPattern({3, 3});  // in units of the pen's width, which is 1
    pen.setDashOffset(0);
    return pen;
}

DashedLine::DashedLine(bool vertical, QWidget* parent) : QWidget(parent), vertical_(vertical) {
    markDecorative(*this);
    if (vertical) {
        setFixedWidth(kThickness);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setFixedHeight(kThickness);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

QSize DashedLine::sizeHint() const { return vertical_ ? QSize(kThickness, 0) : QSize(0, kThickness); }

void DashedLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(dashedPen());
    const qreal w = width(), h = height();
    if (vertical_) {
        painter.drawLine(QPointF(w / 2, 0), QPointF(w / 2, h));
    } else {
        painter.drawLine(QPointF(0, h / 2), QPointF(w, h / 2));
    }
}

DashedBracket::DashedBracket(Edge edge, QWidget* parent) : QWidget(parent), edge_(edge) {
    markDecorative(*this);
    setFixedWidth(kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

QSize DashedBracket::sizeHint() const { return QSize(kWidth, 0); }

void DashedBracket::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool leading = (edge_ == Edge::leading) == (layoutDirection() == Qt::LeftToRight);
    const CornerRadii radii = leading ? CornerRadii{kCornerRadius, 0, 0, kCornerRadius}
                                      : CornerRadii{0, kCornerRadius, kCornerRadius, 0};
    // Only the outer half shows: the rounded ends and the side along the edge.
    painter.setClipRect(leading ? QRectF(0, 0, kVisibleWidth, height())
                                : QRectF(width() - kVisibleWidth, 0, kVisibleWidth, height()));
    painter.setPen(dashedPen());
    painter.setBrush(Qt::NoBrush);
    // Inset by half the stroke so the whole line lies inside the view.
    painter.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radii));
}

}  // namespace kessa
