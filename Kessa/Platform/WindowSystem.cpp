#include "Kessa/Platform/WindowSystem.h"

#include <algorithm>

namespace kessa {

WindowRect WindowRect::united(const WindowRect& other) const {
    if (other.empty()) return *this;
    if (empty()) return other;
    const double left = std::min(x, other.x), top = std::min(y, other.y);
    return {left, top, std::max(maxX(), other.maxX()) - left, std::max(maxY(), other.maxY()) - top};
}

}  // namespace kessa
