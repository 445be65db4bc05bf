#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>
#include <vector>

#include "Kessa/Platform/SyntheticKeys.h"
#include "Kessa/Platform/X11Errors.h"

namespace kessa {
namespace {

// Opens its own connection for each keystroke: a display that went away gives a failed paste, not a
// broken connection shared with the rest of the program.
class X11SyntheticKeys final : public SyntheticKeys {
  public:
    explicit X11SyntheticKeys(std::string displayName) : displayName_(std::move(displayName)) {}

    bool canSend() override {
        auto display = x11::openDisplay(displayName_);
        return display && hasTestExtension(display.get());
    }

    bool sendPaste(int vKeyCode, bool terminal) override {
        auto display = x11::openDisplay(displayName_);
        if (!display || !hasTestExtension(display.get())) return false;
        Display* x = display.get();
        x11::ErrorTrap trap(x);
        const KeyCode control = XKeysymToKeycode(x, XK_Control_L);
        const KeyCode shift = XKeysymToKeycode(x, XK_Shift_L);
        if (control == 0 || (terminal && shift == 0) || vKeyCode < 8 || vKeyCode > 255) return false;

        bool sent = true;
        auto key = [&](unsigned code, bool down) {
            sent = XTestFakeKeyEvent(x, code, down, CurrentTime) && sent;
        };
        for (unsigned code : heldModifiers(x)) key(code, false);
        key(control, true);
        if (terminal) key(shift, true);
        key(static_cast<unsigned>(vKeyCode), true);
        key(static_cast<unsigned>(vKeyCode), false);
        if (terminal) key(shift, false);
        key(control, false);
        // XSync flushes and waits for the server, so an error in any request shows here.
        XSync(x, False);
        return sent && !trap.failed();
    }

    bool sendSelectionPaste() override {
        auto display = x11::openDisplay(displayName_);
        if (!display || !hasTestExtension(display.get())) return false;
        Display* x = display.get();
        x11::ErrorTrap trap(x);
        const KeyCode shift = XKeysymToKeycode(x, XK_Shift_L);
        const KeyCode insert = XKeysymToKeycode(x, XK_Insert);
        if (shift == 0 || insert == 0) return false;
        bool sent = true;
        auto key = [&](unsigned code, bool down) {
            sent = XTestFakeKeyEvent(x, code, down, CurrentTime) && sent;
        };
        for (unsigned code : heldModifiers(x)) key(code, false);
        key(shift, true);
        key(insert, true);
        key(insert, false);
        key(shift, false);
        XSync(x, False);
        return sent && !trap.failed();
    }

  private:
    static bool hasTestExtension(Display* display) {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        return XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
    }

    // The key codes of every modifier key that is down now.
    static std::vector<unsigned> heldModifiers(Display* display) {
        std::vector<unsigned> held;
        char keys[32] = {};
        XQueryKeymap(display, keys);
        XModifierKeymap* map = XGetModifierMapping(display);
        if (map == nullptr) return held;
        for (int i = 0; i < 8 * map->max_keypermod; ++i) {
            const unsigned code = map->modifiermap[i];
            if (code != 0 && (keys[code / 8] & (1 << (code % 8)))) held.push_back(code);
        }
        XFreeModifiermap(map);
        return held;
    }

    std::string displayName_;
};

}  // namespace

std::unique_ptr<SyntheticKeys> makeX11SyntheticKeys(std::string displayName) {
    return std::make_unique<X11SyntheticKeys>(std::move(displayName));
}

}  // namespace kessa
