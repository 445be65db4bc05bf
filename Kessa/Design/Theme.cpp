#include "Kessa/Design/Theme.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QVariantAnimation>
#include <cmath>
#include <numbers>

namespace kessa::Theme {

namespace {
QColor white(float opacity) { return QColor::fromRgbF(1, 1, 1, opacity); }

constexpr double kSpringResponseSeconds = 0.34;
constexpr double kSpringDampingFraction = 0.86;
// The spring is run until its remaining swing is under a thousandth of the distance.
constexpr double kSpringSettledFraction = 0.001;

double springSettleSeconds() {
    const double omega = 2 * std::numbers::pi / kSpringResponseSeconds;
    return -std::log(kSpringSettledFraction) / (kSpringDampingFraction * omega);
}

// Position of an underdamped spring released from 0 towards 1, at a fraction of its settle time.
qreal springCurve(qreal progress) {
    if (progress >= 1) return 1;
    const double omega = 2 * std::numbers::pi / kSpringResponseSeconds;
    const double zeta = kSpringDampingFraction;
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    const double t = progress * springSettleSeconds();
    const double envelope = std::exp(-zeta * omega * t);
    return 1 - envelope * (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
}

QEasingCurve bezier(QPointF first, QPointF second) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(first, second, QPointF(1, 1));
    return curve;
}
}  // namespace

namespace Ink {
QColor primary() { return white(0.94f); }
QColor secondary() { return white(0.6f); }
QColor tertiary() { return white(0.4f); }
QColor quaternary() { return white(0.16f); }
}  // namespace Ink

namespace Tint {
QColor recording() { return QColor::fromRgbF(1, 0.27f, 0.29f); }
QColor processing() { return QColor::fromRgbF(0.25f, 0.56f, 1); }
QColor done() { return QColor::fromRgbF(0.2f, 0.84f, 0.47f); }
QColor loading() { return QColor::fromRgbF(1, 0.76f, 0.1f); }
QColor warning() { return QColor::fromRgbF(1, 0.62f, 0.2f); }
}  // namespace Tint

Motion Motion::spring() {
    QEasingCurve curve;
    curve.setCustomType(&springCurve);
    return {curve, static_cast<int>(std::lround(springSettleSeconds() * 1000))};
}

// The usual ease-out timing curve.
Motion Motion::quick() { return {bezier({0, 0}, {0.58, 1}), 140}; }

Motion Motion::settle() { return {bezier({0.16, 1}, {0.3, 1}), 550}; }

void Motion::applyTo(QVariantAnimation& animation) const {
    animation.setEasingCurve(curve);
    animation.setDuration(durationMs);
}

QPixmap markFrom(const QString& path) {
    QImageReader reader(path);
    const QImage image = reader.read();
    if (!image.isNull()) return QPixmap::fromImage(image);
    const QIcon icon = QApplication::windowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    return icon.pixmap(sizes.isEmpty() ? QSize(256, 256) : sizes.last());
}

const QPixmap& mark() {
    static const QPixmap picture = markFrom(QStringLiteral(":/KessaMark.png"));
    return picture;
}

}  // namespace kessa::Theme
