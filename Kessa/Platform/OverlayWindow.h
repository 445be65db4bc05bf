// What the desktop must know of a floating overlay window (the recorder and the mode switcher) beyond
// Qt's window flags: shown on every workspace, left out of the taskbar and the pager, kept above
// other windows. Also whether a compositing manager draws transparency, and where the front window
// is. Each call does nothing, or answers none, off X11. Main thread only.
#pragma once

#include <optional>

namespace kessa::OverlayWindow {

// Marks a native top-level window before it is mapped; a withdrawn window loses these marks, so call
// it before every showing. Marks the window already has are kept.
void markFloating(unsigned long window);

// Keeps a shown window above the others, or lets other windows (the program's own too) cover it:
// asks the window manager to add or drop the above state and leaves the window transient for no one;
// dropped, the window also leaves the program's window group, above whose windows a window manager
// keeps a utility window.
void keepAbove(unsigned long window, bool above);

// Whether a compositing manager owns the screen's selection, so translucent windows are blended.
bool compositing();

struct Point {
    int x = 0;
    int y = 0;
};

// The centre of the window manager's active window in screen coordinates; none when there is none.
std::optional<Point> frontWindowCentre();

}  // namespace kessa::OverlayWindow
