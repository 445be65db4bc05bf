#include "KessaCore/Meetings/Timeline/ChangeGate.h"

#include <map>

namespace kessa {

TileSet ChangeGate::moving() const {
    std::map<int, int> counts;
    for (const TileSet& set : history_)
        for (int tile : set) ++counts[tile];
    TileSet result;
    for (auto [tile, count] : counts)
        if (count >= movingAfter_) result.insert(result.end(), tile);
    return result;
}

bool ChangeGate::frame(const std::optional<TileSet>& changed, std::int64_t atMs) {
    if (!changed) {
        history_.clear();
    } else {
        history_.push_back(*changed);
        while (history_.size() > static_cast<size_t>(window_)) history_.pop_front();
        TileSet now = moving();
        for (int tile : *changed) (now.contains(tile) ? movingChanged_ : stillChanged_) = true;
        bool forced = movingChanged_ && lastReading_ && atMs - *lastReading_ >= forcedEvery_;
        if (lastReading_ && !stillChanged_ && !forced) return false;
    }
    lastReading_ = atMs;
    stillChanged_ = false;
    movingChanged_ = false;
    return true;
}

}  // namespace kessa
