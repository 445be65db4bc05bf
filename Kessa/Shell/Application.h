// Starting kessa as the tray application: the typefaces, a dark Fusion style from the design tokens
// whatever the desktop's theme, one instance per data folder, then the delegate's launch and the loop.
#pragma once

#include <QPalette>
#include <QtGlobal>
#include <string>
#include <vector>

namespace kessa {

inline constexpr const char* kNoDisplay = "Kessa needs an X display, and DISPLAY is not set.";

// Qt ends the process without a word it can be asked for when the X display is missing: say so in
// one line on standard error first, and true when the caller must leave with 1.
bool reportMissingDisplay();

// The size of the text of buttons, pickers, fields and menus that draw with the application font.
inline constexpr qreal kControlFontSize = 13;

// The dark palette every window and panel is drawn with.
QPalette darkPalette();

// The design's typefaces, the Fusion style, the dark palette and the design font as the application
// font, so that no control falls back to the desktop's font. Needs the QApplication.
void applyDesign();

// Runs the application until it quits; the process's exit code.
int runApplication(int argc, char** argv, const std::vector<std::string>& arguments);

}  // namespace kessa
