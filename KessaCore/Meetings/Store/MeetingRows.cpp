#include "KessaCore/Meetings/Store/MeetingRows.h"

namespace kessa {

std::optional<FrameRow> MeetingTimeline::frame(std::int64_t ms) const {
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        if (it->startMs <= ms && ms < it->endMs) return *it;
    }
    return std::nullopt;
}

}  // namespace kessa
