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
// incoming and the outgoing edge; `room` is how far the corner may reach along either edge.
void appendCorner(QPainterPath& path, QPointF corner, QPointF in, QPointF out, qreal radius, qreal room) {
    if (radius <= 0 || room <= 0) {
        if (path.elementCount() == 0) {
            path.moveTo(corner);
        } else {
            path.lineTo(corner);
        }
        return;
    }
    radius = std::min(radius, room);
    const qreal reach = std::min(radius * kCornerReach, room);
    // Squeezed corners blend to a circle (exponent 2) as the reach shrinks to one radius.
    const qreal smoothing = std::clamp((reach / radius - 1) / (kCornerReach - 1), 0.0, 1.0);
    const qreal exponent = 2 + (kCornerExponent - 2) * smoothing;
    // The quadrant is centred at corner + (in + out) * reach; angle 0 lies on the incoming edge.
    const QPointF centre = corner + (in + out) * reach;
    for (int i = 0; i <= kSegmentsPerCorner; ++i) {
        const qreal angle = (M_PI / 2) * i / kSegmentsPerCorner;
        const qreal a = std::pow(std::cos(angle), 2 / exponent);  // towards the incoming edge
        const qreal b = std::pow(std::sin(angle), 2 / exponent);  // towards the outgoing edge
        const QPointF point = centre - out * (reach * a) - in * (reach * b);
        if (i == 0 && path.elementCount() == 0) {
            path.moveTo(point);
        } else {
            path.lineTo(point);
        }
    }
}

// A corner's share of a side it has with a neighbour, in proportion to their radii, so that two
// corners on one side never overlap; equal radii split the side in half.
qreal share(qreal side, qreal radius, qreal neighbour) {
    const qreal sum = radius + neighbour;
    return sum <= 0 ? 0 : side * radius / sum;
}

}  // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius) {
    return continuousRoundedRect(rect, CornerRadii{radius, radius, radius, radius});
}

QPainterPath continuousRoundedRect(const QRectF& rect, const CornerRadii& radii) {
    QPainterPath path;
    if (rect.isEmpty()) return path;
    const qreal w = rect.width(), h = rect.height();
    const qreal tl = std::max(radii.topLeft, 0.0), tr = std::max(radii.topRight, 0.0);
    const qreal br = std::max(radii.bottomRight, 0.0), bl = std::max(radii.bottomLeft, 0.0);
    // Clockwise from the top-left corner; each corner goes from its incoming to its outgoing edge.
    appendCorner(path, rect.topLeft(), {0, 1}, {1, 0}, tl, std::min(share(w, tl, tr), share(h, tl, bl)));
    appendCorner(path, rect.topRight(), {-1, 0}, {0, 1}, tr, std::min(share(w, tr, tl), share(h, tr, br)));
    appendCorner(path, rect.bottomRight(), {0, -1}, {-1, 0}, br, std::min(share(w, br, bl), share(h, br, tr)));
    appendCorner(path, rect.bottomLeft(), {1, 0}, {0, -1}, bl, std::min(share(w, bl, br), share(h, bl, tl)));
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
