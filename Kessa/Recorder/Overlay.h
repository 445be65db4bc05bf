// What the recorder panel and the mode switcher's panel share: the window flags of a floating
// overlay that never takes the focus, the screen it belongs on and its place at the top centre.
#pragma once

#include <QRect>
#include <QSize>

class QPainterPath;
class QScreen;
class QWidget;

namespace kessa::Overlay {

// The overlay's top edge sits this far under the top of the work area.
inline constexpr int kTopGap = 6;

// A frameless tool window above the others that is shown without activating anything.
void configure(QWidget& window);
// Shows the window (marked for every workspace first) without taking the focus, and raises it.
void showFloating(QWidget& window);
// The screen of the front window, else the primary one; none when there is no screen at all.
QScreen* mainScreen();
// Centred on the screen's whole width, its top kTopGap under the top of the work area; each
// coordinate rounded to the nearest whole point, halves away from zero.
QRect topCentre(const QScreen& screen, QSize size);
// Whether translucent windows are blended; without that the window is cut to its shape and shown
// or hidden without a fade.
bool translucent();
// Cuts the window to `shape` when translucency is missing; clears the cut otherwise.
void fitShape(QWidget& window, const QPainterPath& shape);

}  // namespace kessa::Overlay
