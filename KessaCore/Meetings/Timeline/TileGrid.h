// The square-tile geometry of a captured frame: which tiles a line's box touches and which tiles
// differ between two pixel buffers; and FrameChange, the same / grew / new comparison of the line
// keys of two readings. Values only, no clock, no files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>

#include "KessaCore/Meetings/Store/MeetingRows.h"

namespace kessa {

using TileSet = std::set<int>;

struct TileGrid {
    int width = 0;  // pixels; all three positive
    int height = 0;
    int tile = 0;  // side of a square tile

    // A grid with a side or tile of 0 has no tiles.
    int columns() const { return tile > 0 && width > 0 ? (width + tile - 1) / tile : 0; }
    int rows() const { return tile > 0 && height > 0 ? (height + tile - 1) / tile : 0; }

    // Tiles (row by row from the top left) that the box touches; parts outside the frame clipped.
    TileSet tiles(const LineBox& box) const;

    // Tiles in which any byte of two 4-byte-per-pixel buffers differs; every tile when either
    // buffer is shorter than `height` rows of `bytesPerRow`, or a row is shorter than its pixels.
    TileSet changedTiles(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                         size_t bytesPerRow) const;

    bool operator==(const TileGrid&) const = default;
};

// How a reading's line keys compare with the current frame's. ("new" is a keyword: newFrame.)
class FrameChange {
  public:
    enum Value { same, grew, newFrame };
    using Keys = std::set<std::string>;

    constexpr FrameChange(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // `grew` when the only differences are keys replaced by longer ones that begin with them.
    static FrameChange between(const Keys& old, const Keys& current);

  private:
    Value value_;
};

}  // namespace kessa
