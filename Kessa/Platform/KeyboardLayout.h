// Key codes and characters in the user's current keyboard layout, read at the moment of the call.
// Key codes are the stored virtual codes (positions on the ANSI keyboard).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KessaCore/Model/Shortcuts.h"

namespace kessa {

class KeyboardLayout {
  public:
    KeyboardLayout() = default;
    KeyboardLayout(const KeyboardLayout&) = delete;
    KeyboardLayout& operator=(const KeyboardLayout&) = delete;
    virtual ~KeyboardLayout() = default;

    // The character the key types without modifiers; nothing for a dead key, a key that types no
    // character, or no layout at all.
    virtual std::optional<std::string> character(std::uint16_t keyCode) const = 0;
    // The first of the codes 0 to 127 whose character is exactly this one ("v" and "V" differ).
    virtual std::optional<std::uint16_t> keyCode(std::string_view character) const;

    // The layout as the key labels of a trigger read it.
    KeyCharacter characters() const {
        return [this](std::uint16_t code) { return character(code); };
    }
    // The chip names and the one-line label of a trigger in this layout; every place that shows a
    // shortcut goes through these.
    std::vector<std::string> keyNames(const Trigger& trigger) const { return trigger.keys(characters()); }
    std::string label(const Trigger& trigger) const { return trigger.label(characters()); }

    // The layout of the display the program runs on.
    static const KeyboardLayout& current();

  protected:
    // The scan of `keyCode`, over any source of characters.
    static std::optional<std::uint16_t> firstKeyCode(std::string_view character,
                                                     const KeyCharacter& characters);
};

}  // namespace kessa
