// The keyboard layout of the X display, through libxkbcommon-x11: the core keyboard's keymap in its
// current group, at the level without modifiers. Each call reads the keymap afresh, so a layout
// switched meanwhile (setxkbmap, the desktop's layout menu) is seen at once.
#pragma once

#include <memory>

#include "Kessa/Platform/KeyboardLayout.h"

namespace kessa {

class X11KeyboardLayout : public KeyboardLayout {
  public:
    // Connects to $DISPLAY on first use; without a display every lookup gives nothing.
    X11KeyboardLayout();
    ~X11KeyboardLayout() override;

    std::optional<std::string> character(std::uint16_t keyCode) const override;
    // Reads the keymap once for the whole scan.
    std::optional<std::uint16_t> keyCode(std::string_view character) const override;

    struct Connection;

  private:
    std::unique_ptr<Connection> x_;
};

}  // namespace kessa
