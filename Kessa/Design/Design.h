// The palette, the resource collection and the two typefaces every window draws with. Colours are
// sRGB constants; fonts are addressed by the face names below whether or not they were registered:
// an unregistered face falls back to the system font without a word.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <optional>

namespace kessa::Design {

QColor charcoal();     // white level 31/255
QColor dash();         // white at 0.28
QColor silverLight();  // E6E8EC
QColor silver();       // C3C7CF
QColor onWhite();      // 1D1F2C, text on the few light surfaces

enum class Weight { light, regular, medium, bold };

inline constexpr const char* kMonoFace = "JetBrainsMono-Regular";

// The root folder of the application's resources, absent when the collection holds none.
std::optional<QString> resources();

// Registers the typefaces found in the resource folder for this process only. Missing or unreadable
// files are skipped silently; returns how many faces could be registered.
int registerFonts();
int registerFonts(const std::optional<QString>& folder);

// "SatoshiVariable-Bold_" followed by "Light", "Regular", "Medium" or "Bold".
QString satoshiFace(Weight weight);
// Sizes are in points of the design, one point per device-independent pixel.
QFont satoshi(qreal size, Weight weight);
QFont mono(qreal size);

}  // namespace kessa::Design
