// What the meeting recorder's files share: the frame that waits on the session queue, and the names
// of a meeting's channel files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Kessa/Meetings/MeetingRecorder.h"
#include "Kessa/Meetings/ReadingBudget.h"

namespace kessa {

inline std::string channelFileName(MeetingChannel channel) {
    return std::string(kMeetingChannelTexts.text(channel)) + ".caf";
}

// The frame that waits on the session queue, at most one: a newer frame takes its place, and a
// frame that the reading budget holds back waits there until the budget allows.
struct MeetingRecorder::FrameWork {
    struct Waiting {
        WindowFrame frame;
        std::int64_t atMs = 0;
        std::string language;
        std::uint64_t generation = 0;
        bool deferred = false;
    };

    std::mutex mutex;
    std::optional<Waiting> waiting;
    std::uint64_t generation = 0;  // main thread: advanced by every gap handed to the queue
    ReadingBudget budget;          // session queue
    std::function<std::vector<ReadLine>(const FramePicture&, const std::string&)> readLines;
    std::function<void(const FramePicture&, const std::filesystem::path&)> writePicture;

    // The newer frame stands for both: its changed tiles are counted from the older one's predecessor.
    static void merge(Waiting& older, Waiting newer) {
        using Kind = WindowFrame::Kind;
        if (newer.frame.kind == Kind::idle && older.frame.kind == Kind::pixels) return;
        if (newer.frame.kind == Kind::pixels && older.frame.kind == Kind::pixels) {
            if (older.frame.changed && newer.frame.changed && older.frame.grid == newer.frame.grid)
                newer.frame.changed->insert(older.frame.changed->begin(), older.frame.changed->end());
            else
                newer.frame.changed.reset();
        }
        newer.deferred = older.deferred;
        older = std::move(newer);
    }
};

}  // namespace kessa
