// Rounded rectangles with continuous corners: each corner is a superellipse quadrant that meets the
// straight edges without a jump in curvature, reaching about 1.5 radii along each edge. Where the
// sides are too short for that, the corner eases back towards a circular arc, so a capsule stays one;
// two corners on one side share it in proportion to their radii.
#pragma once

#include <QPainterPath>
#include <QRectF>

class QPainter;
class QColor;

namespace kessa {

struct CornerRadii {
    qreal topLeft = 0;
    qreal topRight = 0;
    qreal bottomRight = 0;
    qreal bottomLeft = 0;
};

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);
QPainterPath continuousRoundedRect(const QRectF& rect, const CornerRadii& radii);
// Fully rounded ends: the radius is half the shorter side.
QPainterPath continuousCapsule(const QRectF& rect);

// Strokes a rounded rectangle's outline inside its edge, so the shape does not grow.
void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, qreal lineWidth, const QColor& color);

}  // namespace kessa
