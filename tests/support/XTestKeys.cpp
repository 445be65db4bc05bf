#include "support/XTestKeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>
#include <stdexcept>
#include <thread>

namespace kessa::test {

XTestKeys::XTestKeys() : display_(XOpenDisplay(nullptr)) {
    if (!display_) throw std::runtime_error("no X display for sending keys");
}

XTestKeys::~XTestKeys() {
    XCloseDisplay(display_);
}

bool XTestKeys::send(unsigned keyCode, bool down) {
    const bool sent = XTestFakeKeyEvent(display_, keyCode, down ? True : False, CurrentTime);
    XSync(display_, False);
    return sent;
}

bool XTestKeys::type(std::string_view text, std::chrono::milliseconds perKey, bool rolling) {
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    bool shiftDown = false;
    KeyCode held = 0;
    for (const char character : text) {
        // Printable ASCII characters are their own key symbols.
        const KeySym symbol = static_cast<unsigned char>(character);
        const KeyCode code = XKeysymToKeycode(display_, symbol);
        if (code == 0) return false;
        const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != symbol;
        // The same key again, or a change of Shift, lets the held key go first.
        if (held && (held == code || shifted != shiftDown)) {
            send(held, false);
            held = 0;
        }
        if (shifted != shiftDown) send(shift, shiftDown = shifted);
        send(code, true);
        if (held) send(held, false);
        held = code;
        if (!rolling) {
            send(held, false);
            held = 0;
        }
        std::this_thread::sleep_for(perKey);
    }
    if (held) send(held, false);
    if (shiftDown) send(shift, false);
    return true;
}

bool XTestKeys::isDown(unsigned keyCode) const {
    char keys[32] = {};
    XQueryKeymap(display_, keys);
    return keys[keyCode / 8] & (1 << (keyCode % 8));
}

bool XTestKeys::numLockOn() const {
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    return (state.locked_mods & XkbKeysymToModifiers(display_, XK_Num_Lock)) != 0;
}

namespace {

std::unique_ptr<XTestKeys> openKeys() {
    try {
        return std::make_unique<XTestKeys>();
    } catch (const std::runtime_error&) {
        return nullptr;
    }
}

}  // namespace

bool sendKey(unsigned keyCode, bool down) {
    const auto keys = openKeys();
    return keys && keys->send(keyCode, down);
}

bool isKeyDown(unsigned keyCode) {
    const auto keys = openKeys();
    return keys && keys->isDown(keyCode);
}

}  // namespace kessa::test
