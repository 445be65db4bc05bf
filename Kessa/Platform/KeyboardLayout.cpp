#include "Kessa/Platform/KeyboardLayout.h"

#include "Kessa/Platform/X11KeyboardLayout.h"
#include "KessaCore/Model/KeyPositions.h"

namespace kessa {

std::optional<std::uint16_t> KeyboardLayout::firstKeyCode(std::string_view character,
                                                          const KeyCharacter& characters) {
    for (std::uint16_t code = 0; code <= kLastVirtualKeyCode; ++code)
        if (std::optional<std::string> typed = characters(code); typed && *typed == character) return code;
    return std::nullopt;
}

std::optional<std::uint16_t> KeyboardLayout::keyCode(std::string_view character) const {
    return firstKeyCode(character, characters());
}

const KeyboardLayout& KeyboardLayout::current() {
    static const X11KeyboardLayout layout;
    return layout;
}

}  // namespace kessa
