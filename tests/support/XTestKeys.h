// Keys pressed and read by X key code through XTest, as a user's keyboard would, for the tests'
// own key presses (tools that type by key name may press both sides of a modifier).
#pragma once

#include <chrono>
#include <string_view>

struct _XDisplay;

namespace kessa::test {

// A connection of its own to $DISPLAY.
class XTestKeys {
  public:
    // Throws std::runtime_error when the server cannot be reached.
    XTestKeys();
    ~XTestKeys();
    XTestKeys(const XTestKeys&) = delete;
    XTestKeys& operator=(const XTestKeys&) = delete;

    // Presses or releases the key; the server has the event when this returns.
    bool send(unsigned keyCode, bool down);
    bool isDown(unsigned keyCode) const;
    // Types printable ASCII text key by key, Shift held for the characters on its level, `perKey`
    // from one key's press to the next's. With `rolling`, as a fast typist does, each key is let go
    // only once the next is down. False at a character the keyboard map has no key for.
    bool type(std::string_view text, std::chrono::milliseconds perKey, bool rolling = false);
    bool numLockOn() const;

  private:
    _XDisplay* display_;
};

// The same through a connection opened for the one call; false when the server could not be reached.
bool sendKey(unsigned keyCode, bool down);
bool isKeyDown(unsigned keyCode);

}  // namespace kessa::test
