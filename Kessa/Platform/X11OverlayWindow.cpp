#include "Kessa/Platform/OverlayWindow.h"

// clang-format off
// Qt first: Xlib's macros (Bool, Status, None) would spoil its headers.
#include <QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <algorithm>
#include <string>
#include <vector>

#include "Kessa/Platform/X11Errors.h"

namespace kessa::OverlayWindow {
namespace {

// One connection of our own for the run; Qt's stays Qt's.
Display* display() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    static x11::DisplayPtr connection = x11::openDisplay();
    return connection.get();
}

std::vector<Atom> atomList(Display* x, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    if (XGetWindowProperty(x, window, property, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        if (type == XA_ATOM && format == 32) {
            const auto* values = reinterpret_cast<const Atom*>(data);
            atoms.assign(values, values + count);
        }
        XFree(data);
    }
    return atoms;
}

}  // namespace

void markFloating(unsigned long window) {
    Display* x = display();
    if (x == nullptr || window == 0) return;
    x11::ErrorTrap trap(x);
    const Atom state = XInternAtom(x, "_NET_WM_STATE", False);
    std::vector<Atom> atoms = atomList(x, window, state);
    for (const char* name : {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                             "_NET_WM_STATE_ABOVE"}) {
        const Atom atom = XInternAtom(x, name, False);
        if (std::find(atoms.begin(), atoms.end(), atom) == atoms.end()) atoms.push_back(atom);
    }
    XChangeProperty(x, window, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    // Every workspace.
    long allDesktops = 0xFFFFFFFF;
    XChangeProperty(x, window, XInternAtom(x, "_NET_WM_DESKTOP", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&allDesktops), 1);
    // The toolkit reads these back when it maps the window, so they must be there first.
    XSync(x, False);
}

void keepAbove(unsigned long window, bool above) {
    Display* x = display();
    if (x == nullptr || window == 0) return;
    x11::ErrorTrap trap(x);
    XDeleteProperty(x, window, XA_WM_TRANSIENT_FOR);
    if (!above) {
        // A utility window is kept above the other windows of its group: in a group of its own it
        // has none.
        XWMHints hints{};
        if (XWMHints* given = XGetWMHints(x, window)) {
            hints = *given;
            XFree(given);
        }
        hints.flags |= WindowGroupHint;
        hints.window_group = window;
        XSetWMHints(x, window, &hints);
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = above ? 1 : 0;  // _NET_WM_STATE_ADD, _NET_WM_STATE_REMOVE
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(x, "_NET_WM_STATE_ABOVE", False));
    event.xclient.data.l[3] = 1;  // from an application
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(x, False);
}

bool compositing() {
    Display* x = display();
    if (x == nullptr) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(x));
    return XGetSelectionOwner(x, XInternAtom(x, name.c_str(), False)) != None;
}

std::optional<Point> frontWindowCentre() {
    Display* x = display();
    if (x == nullptr) return std::nullopt;
    x11::ErrorTrap trap(x);
    const Window root = DefaultRootWindow(x);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window active = None;
    if (XGetWindowProperty(x, root, XInternAtom(x, "_NET_ACTIVE_WINDOW", False), 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (type == XA_WINDOW && format == 32 && count == 1) active = *reinterpret_cast<const Window*>(data);
        XFree(data);
    }
    if (active == None) return std::nullopt;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x, active, &attributes)) return std::nullopt;
    int rootX = 0;
    int rootY = 0;
    Window child = None;
    XTranslateCoordinates(x, active, root, attributes.width / 2, attributes.height / 2, &rootX, &rootY,
                          &child);
    if (trap.failed()) return std::nullopt;
    return Point{rootX, rootY};
}

}  // namespace kessa::OverlayWindow
