// The plain values the meeting store hands out and takes in: the stored kinds, the rows read back,
// and the whole-meeting timeline. Every time is whole milliseconds from the meeting's start,
// except MeetingRow::startedAt. Values only; copied freely between threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "KessaCore/Base/StoredEnum.h"

namespace kessa {

enum class MeetingChannel { you, others };
enum class MeetingState { recording, processing, done, failed };
enum class GapReason { minimized, notFound, otherTab, screenOff, crashed };

inline constexpr EnumTexts<MeetingChannel, 2> kMeetingChannelTexts({{
    {MeetingChannel::you, "you"},
    {MeetingChannel::others, "others"},
}});

inline constexpr EnumTexts<MeetingState, 4> kMeetingStateTexts({{
    {MeetingState::recording, "recording"},
    {MeetingState::processing, "processing"},
    {MeetingState::done, "done"},
    {MeetingState::failed, "failed"},
}});

inline constexpr EnumTexts<GapReason, 5> kGapReasonTexts({{
    {GapReason::minimized, "minimized"},
    {GapReason::notFound, "not-found"},
    {GapReason::otherTab, "other-tab"},
    {GapReason::screenOff, "screen-off"},
    {GapReason::crashed, "crashed"},
}});

// A line's box as fractions of the frame, origin at the top left, y growing downwards.
struct LineBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const LineBox&) const = default;
};

// Coded forms: a box is {"x", "y", "width", "height"}, each a number; a channel, state or reason is its
// text. Decoding throws nlohmann::json's type error for a missing key, another type or an unknown text.
void to_json(nlohmann::json& json, const LineBox& box);
void from_json(const nlohmann::json& json, LineBox& box);
void to_json(nlohmann::json& json, MeetingChannel channel);
void from_json(const nlohmann::json& json, MeetingChannel& channel);
void to_json(nlohmann::json& json, MeetingState state);
void from_json(const nlohmann::json& json, MeetingState& state);
void to_json(nlohmann::json& json, GapReason reason);
void from_json(const nlohmann::json& json, GapReason& reason);

struct MeetingRow {
    using Date = std::chrono::system_clock::time_point;
    // What a start that cannot be read back becomes.
    static constexpr Date distantPast() { return Date::min(); }

    std::string id;
    std::optional<std::string> title;
    std::string app;
    Date startedAt;
    std::optional<std::int64_t> durationMs;
    MeetingState state = MeetingState::recording;

    bool operator==(const MeetingRow&) const = default;
};

struct SpeechRow {
    std::int64_t id = 0;
    MeetingChannel channel = MeetingChannel::you;
    std::optional<std::int64_t> speaker;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::string text;

    bool operator==(const SpeechRow&) const = default;
};

struct SpeakerRow {
    std::int64_t index = 0;
    std::optional<std::string> name;

    bool operator==(const SpeakerRow&) const = default;
};

struct FrameRow {
    std::int64_t id = 0;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool operator==(const FrameRow&) const = default;
};

struct GapRow {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    GapReason reason = GapReason::notFound;

    bool operator==(const GapRow&) const = default;
};

struct SeenLine {
    std::string text;
    LineBox box;

    bool operator==(const SeenLine&) const = default;
};

struct SearchHit {
    enum class Kind { seen, said };

    Kind kind = Kind::said;
    std::string meeting;
    // said: the segment's start; seen: the line's earliest start in that meeting.
    std::int64_t ms = 0;
    std::string text;

    bool operator==(const SearchHit&) const = default;
};

inline constexpr EnumTexts<SearchHit::Kind, 2> kSearchHitKindTexts({{
    {SearchHit::Kind::seen, "seen"},
    {SearchHit::Kind::said, "said"},
}});

struct MeetingTimeline {
    std::int64_t durationMs = 0;
    std::vector<FrameRow> frames;  // each list in ascending start order
    std::vector<SpeechRow> speech;
    std::vector<GapRow> gaps;

    // The frame shown at a moment: the latest-starting frame with start <= ms < end.
    std::optional<FrameRow> frame(std::int64_t ms) const;
    // While recording: the newest frame's stored end trails the live end by up to a batch, so from its
    // start on it stays shown until a gap that begins after it.
    std::optional<FrameRow> liveFrame(std::int64_t ms) const;

    bool operator==(const MeetingTimeline&) const = default;
};

}  // namespace kessa
