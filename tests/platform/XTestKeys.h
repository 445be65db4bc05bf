// Keys pressed and read by X key code through XTest, as a user's keyboard would, for the tests'
// own key presses (tools that type by key name may press both sides of a modifier).
#pragma once

namespace kessa::test {

// Presses or releases the key on $DISPLAY; false when the server could not be reached.
bool sendKey(unsigned keyCode, bool down);
bool isKeyDown(unsigned keyCode);

}  // namespace kessa::test
