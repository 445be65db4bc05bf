#include "platform/XTestKeys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace kessa::test {

bool sendKey(unsigned keyCode, bool down) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    const bool sent = XTestFakeKeyEvent(display, keyCode, down ? True : False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return sent;
}

bool isKeyDown(unsigned keyCode) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    XCloseDisplay(display);
    return keys[keyCode / 8] & (1 << (keyCode % 8));
}

}  // namespace kessa::test
