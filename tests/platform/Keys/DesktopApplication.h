// The Qt application of the desktop tests, on the session's X display, and a key sender that presses
// keys by X key code through XTest, as a keyboard would.
#pragma once

#include <chrono>
#include <functional>

struct _XDisplay;

namespace kessa::test {

// Runs the Qt event loop until the condition holds or the time is up; gives the condition.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(3));
// Runs the Qt event loop for that long.
void settle(std::chrono::milliseconds duration);

class KeySender {
  public:
    KeySender();
    ~KeySender();
    KeySender(const KeySender&) = delete;
    KeySender& operator=(const KeySender&) = delete;

    void down(unsigned keycode);
    void up(unsigned keycode);
    // Down and up, with the event loop run after each.
    void tap(unsigned keycode);
    bool numLockOn() const;

  private:
    _XDisplay* display_;
};

}  // namespace kessa::test
