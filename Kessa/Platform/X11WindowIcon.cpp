#include "Kessa/Platform/WindowIcon.h"

// clang-format off
// Qt first: Xlib's macros (Bool, Status, None) would spoil its headers.
#include <QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

#include <algorithm>
#include <cstddef>
#include <vector>

#include "Kessa/Platform/X11Errors.h"

namespace kessa {
namespace {

Display* display() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    static x11::DisplayPtr connection = x11::openDisplay();
    return connection.get();
}

// Enough for a 256-pixel icon among a few smaller ones; a larger list is read no further.
constexpr long kMostValues = 4 * 256 * 256;

}  // namespace

QImage windowIcon(std::uint32_t window, int side) {
    Display* x = display();
    if (x == nullptr || window == 0 || side <= 0) return {};
    x11::ErrorTrap trap(x);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_ICON", False), 0, kMostValues, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        // Xlib hands 32-bit items back as longs.
        if (type == XA_CARDINAL && format == 32) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            values.assign(items, items + count);
        }
        XFree(data);
    }
    if (trap.failed()) return {};
    // The list holds icons one after another: width, height, then width × height ARGB pixels.
    size_t best = values.size();
    unsigned long bestSide = 0;
    for (size_t at = 0; at + 2 <= values.size();) {
        const unsigned long width = values[at];
        const unsigned long height = values[at + 1];
        if (width == 0 || height == 0 || width > 4096 || height > 4096) break;
        if (at + 2 + width * height > values.size()) break;
        const unsigned long longest = std::max(width, height);
        const bool fits = longest >= static_cast<unsigned long>(side);
        const bool bestFits = bestSide >= static_cast<unsigned long>(side);
        if (best == values.size() || (fits && (!bestFits || longest < bestSide)) ||
            (!fits && !bestFits && longest > bestSide)) {
            best = at;
            bestSide = longest;
        }
        at += 2 + width * height;
    }
    if (best == values.size()) return {};
    const int width = static_cast<int>(values[best]);
    const int height = static_cast<int>(values[best + 1]);
    QImage icon(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(icon.scanLine(y));
        for (int column = 0; column < width; ++column)
            line[column] = static_cast<QRgb>(values[best + 2 + static_cast<size_t>(y) * width + column]);
    }
    return icon.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace kessa
