// The Qt application of the desktop tests, on the session's X display, and a key sender that presses
// keys by X key code through XTest, as a keyboard would, and lets the event loop take each.
#pragma once

#include <chrono>
#include <functional>

#include "support/XTestKeys.h"

namespace kessa::test {

// Runs the Qt event loop until the condition holds or the time is up; gives the condition.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(3));
// Runs the Qt event loop for that long.
void settle(std::chrono::milliseconds duration);

class KeySender {
  public:
    void down(unsigned keycode);
    // The press alone: the event loop is not run, as when the program is busy when it comes.
    void downWhileBusy(unsigned keycode) { keys_.send(keycode, true); }
    void up(unsigned keycode);
    // Down and up, with the event loop run after each.
    void tap(unsigned keycode);
    bool numLockOn() const { return keys_.numLockOn(); }

  private:
    XTestKeys keys_;
};

}  // namespace kessa::test
