// Text and line colours, status tints, the shared motions and the product mark. The window colours,
// fonts and tile colours extend this namespace in Kessa/Window/Orlet/WindowTheme.h.
#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QPixmap>
#include <QString>

class QVariantAnimation;

namespace kessa::Theme {

namespace Ink {
QColor primary();     // white at 0.94
QColor secondary();   // 0.6
QColor tertiary();    // 0.4
QColor quaternary();  // 0.16
}  // namespace Ink

namespace Tint {
QColor recording();
QColor processing();
QColor done();
QColor loading();
QColor warning();
}  // namespace Tint

// One of the shared animations: its timing curve over its duration.
struct Motion {
    QEasingCurve curve;
    int durationMs = 0;

    // A critically-damped-ish spring (response 0.34 s, damping fraction 0.86), run until it settles.
    static Motion spring();
    // Ease-out over 0.14 s.
    static Motion quick();
    // Cubic Bézier (0.16, 1), (0.3, 1) over 0.55 s.
    static Motion settle();

    // Gives an animation this motion's curve and duration.
    void applyTo(QVariantAnimation& animation) const;
};

// The product mark, loaded once from the application's resources; the application icon stands in
// when the picture is missing or unreadable.
const QPixmap& mark();
QPixmap markFrom(const QString& path);

}  // namespace kessa::Theme
