// The icon an X11 client gives its window (_NET_WM_ICON), for lists of windows to choose from.
// Main thread only; off X11, and for a window without one, a null image.
#pragma once

#include <QImage>
#include <cstdint>

namespace kessa {

// The window's icon whose side is nearest `side` pixels from above (else the largest), scaled to
// `side` pixels square.
QImage windowIcon(std::uint32_t window, int side);

}  // namespace kessa
