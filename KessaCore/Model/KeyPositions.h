// Where the stored virtual key codes sit on a PC keyboard. Stored triggers name keys by their position
// on the ANSI layout (Space is 49, V is 9); the desktop names the same positions by Linux evdev codes
// (an X key code is the evdev code plus 8). Keys PC keyboards do not have (fn, keypad Clear) have none.
#pragma once

#include <cstdint>
#include <optional>

namespace kessa {

// The evdev code of the key at that position, or nothing when PC keyboards have no such key.
std::optional<std::uint16_t> evdevCode(std::uint16_t virtualKeyCode);

// The reverse: the virtual key code of the key with that evdev code, or nothing for keys the stored
// codes cannot name.
std::optional<std::uint16_t> virtualKeyCode(std::uint16_t evdevCode);

// The same through X key codes, which are the evdev codes plus 8.
std::optional<std::uint16_t> xKeyCode(std::uint16_t virtualKeyCode);
std::optional<std::uint16_t> virtualKeyCodeOfXKey(unsigned xKeyCode);

// Stored codes of keys the program names by itself.
inline constexpr std::uint16_t kReturnKeyCode = 36;
inline constexpr std::uint16_t kEscapeKeyCode = 53;

// The highest virtual key code that names a key (the layout scans 0 to this).
inline constexpr std::uint16_t kLastVirtualKeyCode = 127;

}  // namespace kessa
