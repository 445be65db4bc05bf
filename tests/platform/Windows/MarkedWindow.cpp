#include "platform/Windows/MarkedWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

namespace kessa::test {
namespace {

std::vector<unsigned long> property(Display* x, unsigned long window, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 4096, False, type, &actual, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            items.assign(values, values + count);
        }
        XFree(data);
    }
    return items;
}

void setAtom(Display* x, Window window, const char* property, const char* value) {
    const Atom atom = XInternAtom(x, value, False);
    XChangeProperty(x, window, XInternAtom(x, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&atom), 1);
}

}  // namespace

std::vector<unsigned long> managedWindows() {
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr) return {};
    auto windows = property(x, DefaultRootWindow(x), "_NET_CLIENT_LIST", XA_WINDOW);
    XCloseDisplay(x);
    return windows;
}

std::optional<unsigned long> windowPid(unsigned long window) {
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr) return std::nullopt;
    const auto pid = property(x, window, "_NET_WM_PID", XA_CARDINAL);
    XCloseDisplay(x);
    if (pid.size() != 1) return std::nullopt;
    return pid[0];
}

MarkedWindow::MarkedWindow(const char* type, const char* state) {
    Display* x = XOpenDisplay(nullptr);
    display_ = x;
    if (x == nullptr) return;
    window_ = XCreateSimpleWindow(x, DefaultRootWindow(x), 10, 10, 160, 90, 0, 0, 0);
    XClassHint hint{const_cast<char*>("marked"), const_cast<char*>("KessaMarked")};
    XSetClassHint(x, window_, &hint);
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(x, window_, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    if (type != nullptr) setAtom(x, window_, "_NET_WM_WINDOW_TYPE", type);
    if (state != nullptr) setAtom(x, window_, "_NET_WM_STATE", state);
    XMapWindow(x, window_);
    XSync(x, False);
}

MarkedWindow::~MarkedWindow() {
    auto* x = static_cast<Display*>(display_);
    if (x == nullptr) return;
    XDestroyWindow(x, window_);
    XCloseDisplay(x);
}

}  // namespace kessa::test
