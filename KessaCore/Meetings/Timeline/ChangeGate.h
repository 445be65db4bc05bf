// Decides, from the changed tiles of each captured frame alone, whether to read its text: a
// change outside the tiles that keep changing is read at once, a change confined to them at most
// once every `forcedEvery` milliseconds. A plain value; times are passed in.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "KessaCore/Meetings/Timeline/TileGrid.h"

namespace kessa {

class ChangeGate {
  public:
    ChangeGate(int window, int movingAfter, std::int64_t forcedEveryMs)
        : window_(window), movingAfter_(movingAfter), forcedEvery_(forcedEveryMs) {}

    // Tiles that changed in at least `movingAfter` of the remembered change sets.
    TileSet moving() const;

    // `changed` is none when the frame has nothing to compare with (first frame, new size) and
    // empty when it equals the previous one. True: read this frame.
    bool frame(const std::optional<TileSet>& changed, std::int64_t atMs);

  private:
    int window_;
    int movingAfter_;
    std::int64_t forcedEvery_;
    std::deque<TileSet> history_;  // oldest first
    bool stillChanged_ = false;
    bool movingChanged_ = false;
    std::optional<std::int64_t> lastReading_;
};

}  // namespace kessa
