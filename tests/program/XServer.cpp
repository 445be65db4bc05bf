#include "program/XServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

#include "Kessa/Platform/X11Errors.h"

namespace kessa::test {

XServer::XServer(const std::string& name) : display_(XOpenDisplay(name.empty() ? nullptr : name.c_str())) {}

XServer::~XServer() {
    if (display_) XCloseDisplay(display_);
}

std::optional<unsigned long> XServer::cardinal(XWindow window, const char* name) const {
    const Atom atom = XInternAtom(display_, name, True);
    if (atom == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A window may go away between the listing and this read.
    x11::ErrorTrap trap(display_);
    if (XGetWindowProperty(display_, window, atom, 0, 1, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success ||
        !data)
        return std::nullopt;
    std::optional<unsigned long> value;
    if (count > 0 && format == 32) value = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
    return value;
}

std::vector<XWindow> XServer::children(XWindow window) const {
    Window root = None, parent = None, *list = nullptr;
    unsigned count = 0;
    std::vector<XWindow> found;
    x11::ErrorTrap trap(display_);
    if (!XQueryTree(display_, window, &root, &parent, &list, &count)) return found;
    found.assign(list, list + count);
    if (list) XFree(list);
    return found;
}

bool XServer::viewable(XWindow window) const {
    XWindowAttributes attributes{};
    x11::ErrorTrap trap(display_);
    return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
}

std::optional<unsigned long> XServer::wmState(XWindow window) const {
    return cardinal(window, "WM_STATE");
}

std::optional<unsigned long> XServer::activeWindow() const {
    return cardinal(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW");
}

void XServer::minimise(XWindow window) const {
    XIconifyWindow(display_, window, DefaultScreen(display_));
    XFlush(display_);
}

std::vector<XWindow> XServer::windowsOfInside(pid_t pid, const std::function<bool(XWindow)>& inside) const {
    std::vector<XWindow> found;
    std::function<void(XWindow, bool)> walk = [&](XWindow window, bool within) {
        within = within || inside(window);
        const auto owner = cardinal(window, "_NET_WM_PID");
        if (within && owner && static_cast<pid_t>(*owner) == pid && viewable(window)) {
            found.push_back(window);
            return;
        }
        for (XWindow child : children(window)) walk(child, within);
    };
    walk(DefaultRootWindow(display_), false);
    return found;
}

QImage XServer::picture(XWindow window, int margin) const {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes)) return {};
    int x = 0, y = 0;
    Window child = None;
    const Window root = DefaultRootWindow(display_);
    XTranslateCoordinates(display_, window, root, 0, 0, &x, &y, &child);
    XWindowAttributes screen{};
    XGetWindowAttributes(display_, root, &screen);
    const int left = std::max(0, x - margin), top = std::max(0, y - margin);
    const int width = std::min(screen.width - left, attributes.width + 2 * margin);
    const int height = std::min(screen.height - top, attributes.height + 2 * margin);
    if (width <= 0 || height <= 0) return {};
    XImage* image = XGetImage(display_, root, left, top, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return {};
    QImage result(width, height, QImage::Format_RGB32);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            result.setPixel(column, row, static_cast<QRgb>(XGetPixel(image, column, row)) | 0xff000000u);
    XDestroyImage(image);
    return result;
}

}  // namespace kessa::test
