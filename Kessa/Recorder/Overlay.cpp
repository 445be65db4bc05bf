#include "Kessa/Recorder/Overlay.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <cmath>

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
    return onX11() && OverlayWindow::compositing();
}

void fitShape(QWidget& window, const QPainterPath& shape) {
    // Other platforms (the offscreen one of the tests) cannot cut windows.
    if (!onX11()) return;
    if (translucent()) {
        window.clearMask();
        return;
    }
    window.setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

}  // namespace kessa::Overlay
