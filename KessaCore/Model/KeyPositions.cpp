#include "KessaCore/Model/KeyPositions.h"

#include <utility>

namespace kessa {
namespace {

constexpr std::uint16_t kXKeyCodeOffset = 8;

// Virtual key code → evdev code, position by position. Missing codes are gaps of the ANSI layout or
// keys only Apple keyboards have.
// clang-format off
constexpr std::pair<std::uint16_t, std::uint16_t> kPositions[] = {
    // Letters.
    {0, 30}, {1, 31}, {2, 32}, {3, 33}, {4, 35}, {5, 34}, {6, 44}, {7, 45}, {8, 46}, {9, 47},
    {11, 48}, {12, 16}, {13, 17}, {14, 18}, {15, 19}, {16, 21}, {17, 20}, {31, 24}, {32, 22},
    {34, 23}, {35, 25}, {37, 38}, {38, 36}, {40, 37}, {45, 49}, {46, 50},
    // The digit row, 1 to 9 and 0, and its neighbours.
    {18, 2}, {19, 3}, {20, 4}, {21, 5}, {23, 6}, {22, 7}, {26, 8}, {28, 9}, {25, 10}, {29, 11},
    {27, 12}, {24, 13}, {50, 41},
    // Punctuation.
    {33, 26}, {30, 27}, {41, 39}, {39, 40}, {42, 43}, {43, 51}, {47, 52}, {44, 53},
    // Whitespace and editing.
    {36, 28}, {48, 15}, {49, 57}, {51, 14}, {53, 1}, {117, 111}, {114, 110},
    // Modifier keys, each side on its own.
    {55, 125}, {54, 126}, {58, 56}, {61, 100}, {59, 29}, {62, 97}, {56, 42}, {60, 54}, {57, 58},
    // Navigation.
    {115, 102}, {119, 107}, {116, 104}, {121, 109}, {123, 105}, {124, 106}, {125, 108}, {126, 103},
    // Function keys F1 to F20.
    {122, 59}, {120, 60}, {99, 61}, {118, 62}, {96, 63}, {97, 64}, {98, 65}, {100, 66}, {101, 67},
    {109, 68}, {103, 87}, {111, 88}, {105, 183}, {107, 184}, {113, 185}, {106, 186}, {64, 187},
    {79, 188}, {80, 189}, {90, 190},
    // The keypad.
    {82, 82}, {83, 79}, {84, 80}, {85, 81}, {86, 75}, {87, 76}, {88, 77}, {89, 71}, {91, 72}, {92, 73},
    {65, 83}, {67, 55}, {69, 78}, {75, 98}, {76, 96}, {78, 74}, {81, 117},
    // Sound keys.
    {72, 115}, {73, 114}, {74, 113},
    // The ISO key beside the left Shift, the JIS keys and the menu key.
    {10, 86}, {93, 124}, {94, 89}, {95, 95}, {102, 94}, {104, 92}, {110, 127},
};
// clang-format on

}  // namespace

std::optional<std::uint16_t> evdevCode(std::uint16_t virtualKeyCode) {
    for (const auto& [code, evdev] : kPositions)
        if (code == virtualKeyCode) return evdev;
    return std::nullopt;
}

std::optional<std::uint16_t> virtualKeyCode(std::uint16_t evdevCode) {
    for (const auto& [code, evdev] : kPositions)
        if (evdev == evdevCode) return code;
    return std::nullopt;
}

std::optional<std::uint16_t> xKeyCode(std::uint16_t virtualKeyCode) {
    const std::optional<std::uint16_t> evdev = evdevCode(virtualKeyCode);
    if (!evdev) return std::nullopt;
    return static_cast<std::uint16_t>(*evdev + kXKeyCodeOffset);
}

std::optional<std::uint16_t> virtualKeyCodeOfXKey(unsigned xKeyCode) {
    if (xKeyCode < kXKeyCodeOffset || xKeyCode > 0xFFFF) return std::nullopt;
    return virtualKeyCode(static_cast<std::uint16_t>(xKeyCode - kXKeyCodeOffset));
}

}  // namespace kessa
