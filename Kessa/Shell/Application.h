// Starting kessa as the tray application: the typefaces, a dark Fusion style from the design tokens
// whatever the desktop's theme, one instance per data folder, then the delegate's launch and the loop.
#pragma once

#include <QPalette>
#include <string>
#include <vector>

namespace kessa {

inline constexpr const char* kNoDisplay = "Kessa needs an X display, and DISPLAY is not set.";

// The dark palette every window and panel is drawn with.
QPalette darkPalette();

// Runs the application until it quits; the process's exit code.
int runApplication(int argc, char** argv, const std::vector<std::string>& arguments);

}  // namespace kessa
