#include "KessaCore/Meetings/Store/MeetingRows.h"

#include <nlohmann/json.hpp>

namespace kessa {
namespace {

template <typename E, size_t N>
void decodeText(const nlohmann::json& json, E& value, const EnumTexts<E, N>& texts, const char* kind) {
    if (!json.is_string())
        throw nlohmann::json::type_error::create(302, std::string(kind) + " must be a text", &json);
    const auto parsed = texts.parse(json.get_ref<const std::string&>());
    if (!parsed) throw nlohmann::json::type_error::create(302, std::string("unknown ") + kind, &json);
    value = *parsed;
}

double number(const nlohmann::json& json, const char* key) {
    const auto found = json.is_object() ? json.find(key) : json.end();
    if (found == json.end() || !found->is_number())
        throw nlohmann::json::type_error::create(302, std::string("\"") + key + "\" must be a number", &json);
    return found->get<double>();
}

}  // namespace

void to_json(nlohmann::json& json, const LineBox& box) {
    json = {{"x", box.x}, {"y", box.y}, {"width", box.width}, {"height", box.height}};
}

void from_json(const nlohmann::json& json, LineBox& box) {
    box = LineBox{number(json, "x"), number(json, "y"), number(json, "width"), number(json, "height")};
}

void to_json(nlohmann::json& json, MeetingChannel channel) {
    json = std::string(kMeetingChannelTexts.text(channel));
}

void from_json(const nlohmann::json& json, MeetingChannel& channel) {
    decodeText(json, channel, kMeetingChannelTexts, "meeting channel");
}

void to_json(nlohmann::json& json, MeetingState state) {
    json = std::string(kMeetingStateTexts.text(state));
}

void from_json(const nlohmann::json& json, MeetingState& state) {
    decodeText(json, state, kMeetingStateTexts, "meeting state");
}

void to_json(nlohmann::json& json, GapReason reason) {
    json = std::string(kGapReasonTexts.text(reason));
}

void from_json(const nlohmann::json& json, GapReason& reason) {
    decodeText(json, reason, kGapReasonTexts, "gap reason");
}

std::optional<FrameRow> MeetingTimeline::frame(std::int64_t ms) const {
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        if (it->startMs <= ms && ms < it->endMs) return *it;
    }
    return std::nullopt;
}

std::optional<FrameRow> MeetingTimeline::liveFrame(std::int64_t ms) const {
    if (auto shown = frame(ms)) return shown;
    if (frames.empty() || ms < frames.back().startMs) return std::nullopt;
    const FrameRow& newest = frames.back();
    for (const auto& gap : gaps) {
        if (gap.startMs >= newest.startMs && gap.startMs <= ms) return std::nullopt;
    }
    return newest;
}

}  // namespace kessa
