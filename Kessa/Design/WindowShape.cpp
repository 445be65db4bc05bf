#include "Kessa/Design/WindowShape.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

#include "Kessa/Platform/OverlayWindow.h"

namespace kessa::WindowShape {

namespace {
bool onX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}
}  // namespace

bool translucent() {
    return onX11() && OverlayWindow::compositing();
}

void fit(QWidget& window, const QPainterPath& shape) {
    // Other platforms (the offscreen one of the tests) cannot cut windows.
    if (!onX11()) return;
    if (translucent()) {
        window.clearMask();
        return;
    }
    window.setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

}  // namespace kessa::WindowShape
