// Rounded top-level windows (the overlays, popovers, the meeting prompt) draw their corners
// transparent; without a compositing manager those corners would show black, so the window is cut
// to its shape instead. Off X11 nothing is cut.
#pragma once

class QPainterPath;
class QWidget;

namespace kessa::WindowShape {

// Whether translucent windows are blended: X11 with a compositing manager.
bool translucent();
// Cuts the window to `shape` (in its own coordinates) when translucency is missing; clears the cut
// otherwise.
void fit(QWidget& window, const QPainterPath& shape);

}  // namespace kessa::WindowShape
