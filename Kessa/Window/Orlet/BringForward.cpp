#include "Kessa/Window/Orlet/BringForward.h"

#include <QWidget>

namespace kessa {

void bringForward(QWidget& window) {
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    // A window manager that prevents focus stealing refuses an activation with an old time stamp;
    // mapping the window again is a new window to it, which it fronts and focuses.
    if (window.isVisible() && !window.isActiveWindow()) window.hide();
    window.show();
    window.raise();
    window.activateWindow();
}

bool isUserWindow(const QWidget& widget) {
    const Qt::WindowType type = widget.windowType();
    return widget.isVisible() && (type == Qt::Window || type == Qt::Dialog) &&
           !(widget.windowFlags() & Qt::BypassWindowManagerHint) && !widget.windowTitle().isEmpty();
}

}  // namespace kessa
