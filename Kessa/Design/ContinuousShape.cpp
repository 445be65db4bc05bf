#include "Kessa/Design/ContinuousShape.h"

#include <QColor>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace kessa {

namespace {

constexpr qreal kCornerReach = 1.528;     // how far along each edge a corner starts, in radii
constexpr qreal kCornerExponent = 3.3;    // superellipse exponent of a full continuous corner
constexpr int kSegmentsPerCorner = 24;

// Appends one corner from the point on the incoming edge to the point on the outgoing edge.
// `corner` is the rectangle's corner point; `in` and `out` are unit vectors from it along the
// incoming and the outgoing edge.
void appendCorner(QPainterPath& path, QPointF corner, QPointF in, QPointF out, qreal radius, qreal halfSide) {
    if (radius <= 0) {
        path.lineTo(corner);
        return;
    }
    const qreal reach = std::min(radius * kCornerReach, halfSide);
    // Squeezed corners blend to a circle (exponent 2) as the reach shrinks to one radius.
    const qreal room = std::clamp((reach / radius - 1) / (kCornerReach - 1), 0.0, 1.0);
    const qreal exponent = 2 + (kCornerExponent - 2) * room;
    const qreal r = std::min(reach, halfSide);
    // The quadrant is centred at corner + (in + out) * r; angle 0 lies on the incoming edge.
    const QPointF centre = corner + (in + out) * r;
    for (int i = 0; i <= kSegmentsPerCorner; ++i) {
        const qreal angle = (M_PI / 2) * i / kSegmentsPerCorner;
        const qreal c = std::cos(angle), s = std::sin(angle);
        const qreal a = std::pow(c, 2 / exponent);  // distance factor towards the incoming edge
        const qreal b = std::pow(s, 2 / exponent);  // towards the outgoing edge
        const QPointF point = centre - out * (r * a) - in * (r * b);
        if (i == 0 && path.elementCount() == 0) {
            path.moveTo(point);
        } else {
            path.lineTo(point);
        }
    }
}

}  // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius) {
    return continuousRoundedRect(rect, CornerRadii{radius, radius, radius, radius});
}

QPainterPath continuousRoundedRect(const QRectF& rect, const CornerRadii& radii) {
    QPainterPath path;
    if (rect.isEmpty()) return path;
    const qreal halfSide = std::min(rect.width(), rect.height()) / 2;
    auto limited = [&](qreal r) { return std::clamp(r, 0.0, halfSide); };
    // Clockwise from the top-left corner; each corner goes from its incoming to its outgoing edge.
    appendCorner(path, rect.topLeft(), {0, 1}, {1, 0}, limited(radii.topLeft), halfSide);
    appendCorner(path, rect.topRight(), {-1, 0}, {0, 1}, limited(radii.topRight), halfSide);
    appendCorner(path, rect.bottomRight(), {0, -1}, {-1, 0}, limited(radii.bottomRight), halfSide);
    appendCorner(path, rect.bottomLeft(), {1, 0}, {0, -1}, limited(radii.bottomLeft), halfSide);
    path.closeSubpath();
    return path;
}

QPainterPath continuousCapsule(const QRectF& rect) {
    return continuousRoundedRect(rect, std::min(rect.width(), rect.height()) / 2);
}

void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, qreal lineWidth, const QColor& color) {
    const qreal half = lineWidth / 2;
    QPen pen(color, lineWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(continuousRoundedRect(rect.adjusted(half, half, -half, -half), std::max(radius - half, 0.0)));
    painter.restore();
}

}  // namespace kessa
