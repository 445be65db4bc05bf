#include "Kessa/Recorder/Overlay.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

#include "Kessa/Design/WindowShape.h"
#include "Kessa/Platform/OverlayWindow.h"

namespace kessa::Overlay {

namespace {
bool onX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}
}  // namespace

void configure(QWidget& window) {
    window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setFocusPolicy(Qt::NoFocus);
}

void showFloating(QWidget& window) {
    OverlayWindow::markFloating(static_cast<unsigned long>(window.winId()));
    window.show();
    if (onX11()) window.raise();
}

QScreen* mainScreen() {
    if (const auto centre = OverlayWindow::frontWindowCentre()) {
        if (QScreen* screen = QGuiApplication::screenAt(QPoint(centre->x, centre->y))) return screen;
    }
    return QGuiApplication::primaryScreen();
}

QRect topCentre(const QScreen& screen, QSize size) {
    const QRect frame = screen.geometry();
    const QRect work = screen.availableGeometry();
    const double x = frame.x() + frame.width() / 2.0 - size.width() / 2.0;
    const double y = work.y() + kTopGap;
    return QRect(static_cast<int>(std::round(x)), static_cast<int>(std::round(y)), size.width(),
                 size.height());
}

bool translucent() {
    return WindowShape::translucent();
}

void fitShape(QWidget& window, const QPainterPath& shape) {
    WindowShape::fit(window, shape);
}

}  // namespace kessa::Overlay
