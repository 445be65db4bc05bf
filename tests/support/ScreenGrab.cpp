#include "support/ScreenGrab.h"

// Qt before Xlib: Xlib's macros (Bool, Status) break Qt's headers.
#include <QDir>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kessa::test {

QImage grabScreen(const QRect& area) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    QImage picture;
    XImage* image = XGetImage(display, DefaultRootWindow(display), area.x(), area.y(),
                              static_cast<unsigned>(area.width()), static_cast<unsigned>(area.height()),
                              AllPlanes, ZPixmap);
    if (image) {
        picture = QImage(area.width(), area.height(), QImage::Format_RGB32);
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x)
                picture.setPixel(x, y, 0xff000000u | static_cast<QRgb>(XGetPixel(image, x, y)));
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return picture;
}

void savePicture(const QImage& picture, const QString& folder, const QString& name) {
    QDir().mkpath(folder);
    picture.save(folder + "/" + name + ".png");
}

}  // namespace kessa::test
