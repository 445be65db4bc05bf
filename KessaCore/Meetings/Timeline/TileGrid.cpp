#include "KessaCore/Meetings/Timeline/TileGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "KessaCore/Meetings/Timeline/ScreenLineText.h"

namespace kessa {

namespace {

struct Range {
    int first, last;
};

// Pixels taken toward zero, clamped first so that a huge box still converts to an int.
int pixel(double value, int pixels) {
    return static_cast<int>(std::clamp(value, -1.0, static_cast<double>(pixels) + 1));
}

// A box ending exactly on a tile boundary stays before it.
Range tileRange(double start, double length, int pixels, int tile, int count) {
    int first = std::max(0, pixel(start * pixels, pixels) / tile);
    int last = std::min(count - 1, std::max(first, pixel((start + length) * pixels - 1, pixels) / tile));
    return {first, last};
}

}  // namespace

TileSet TileGrid::tiles(const LineBox& box) const {
    if (tile <= 0 || width <= 0 || height <= 0) return {};
    if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.width) ||
        !std::isfinite(box.height))
        return {};
    if (box.x >= 1 || box.y >= 1 || box.x + box.width <= 0 || box.y + box.height <= 0) return {};
    Range cols = tileRange(box.x, box.width, width, tile, columns());
    Range rowRange = tileRange(box.y, box.height, height, tile, rows());
    TileSet result;
    for (int row = rowRange.first; row <= rowRange.last; ++row)
        for (int column = cols.first; column <= cols.last; ++column) result.insert(row * columns() + column);
    return result;
}

TileSet TileGrid::changedTiles(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                               size_t bytesPerRow) const {
    size_t needed = bytesPerRow * static_cast<size_t>(height);
    TileSet result;
    if (tile <= 0 || width <= 0 || height <= 0) return result;
    // A stride shorter than a row of pixels cannot be compared without reading past the buffers.
    bool comparable =
        bytesPerRow >= 4 * static_cast<size_t>(width) && a.size() >= needed && b.size() >= needed;
    if (!comparable) {
        for (int index = 0; index < columns() * rows(); ++index) result.insert(index);
        return result;
    }
    // Flags per tile keep the inner loop free of set lookups.
    std::vector<char> changed(static_cast<size_t>(columns()) * static_cast<size_t>(rows()), 0);
    for (int y = 0; y < height; ++y) {
        size_t rowStart = static_cast<size_t>(y) * bytesPerRow;
        int tileRow = y / tile;
        for (int column = 0; column < columns(); ++column) {
            char& flag = changed[static_cast<size_t>(tileRow * columns() + column)];
            if (flag) continue;
            size_t offset = rowStart + 4 * static_cast<size_t>(column) * static_cast<size_t>(tile);
            size_t bytes = 4 * static_cast<size_t>(std::min(width - column * tile, tile));
            if (std::memcmp(a.data() + offset, b.data() + offset, bytes) != 0) flag = 1;
        }
    }
    for (size_t index = 0; index < changed.size(); ++index)
        if (changed[index]) result.insert(static_cast<int>(index));
    return result;
}

FrameChange FrameChange::between(const Keys& old, const Keys& current) {
    if (old == current) return FrameChange::same;
    std::vector<std::string> added, removed;
    std::set_difference(current.begin(), current.end(), old.begin(), old.end(), std::back_inserter(added));
    std::set_difference(old.begin(), old.end(), current.begin(), current.end(), std::back_inserter(removed));
    if (added.size() != removed.size()) return FrameChange::newFrame;
    auto everyAddedExtendsARemoved = std::all_of(added.begin(), added.end(), [&](const std::string& key) {
        return std::any_of(removed.begin(), removed.end(),
                           [&](const std::string& shorter) { return ScreenLines::extends(key, shorter); });
    });
    auto everyRemovedIsExtended = std::all_of(removed.begin(), removed.end(), [&](const std::string& key) {
        return std::any_of(added.begin(), added.end(),
                           [&](const std::string& longer) { return ScreenLines::extends(longer, key); });
    });
    return everyAddedExtendsARemoved && everyRemovedIsExtended ? FrameChange::grew : FrameChange::newFrame;
}

}  // namespace kessa
