// The synthetic paste keystroke sent to the focused window. One implementation sends it through the X
// server's test extension; tests use a fake.
#pragma once

#include <memory>
#include <string>

namespace kessa {

class SyntheticKeys {
  public:
    virtual ~SyntheticKeys() = default;

    // Whether a keystroke can be sent at all (the display answers and offers synthetic input).
    virtual bool canSend() = 0;
    // Control+V, or Control+Shift+V for a terminal, with the key code that types "v". Modifiers still
    // held are released first so the keystroke cannot become another shortcut. True only when every
    // event was sent and flushed to the server.
    virtual bool sendPaste(int vKeyCode, bool terminal) = 0;
    // Shift+Insert, which pastes the primary selection in the terminals that bind no key to paste the
    // clipboard (xterm, rxvt). Held modifiers are released first, as for sendPaste.
    virtual bool sendSelectionPaste() = 0;
};

// The X11 implementation over XTest, on the named display (else $DISPLAY).
std::unique_ptr<SyntheticKeys> makeX11SyntheticKeys(std::string displayName = {});

}  // namespace kessa
