// The record of one dictation, stored as "meta.json" beside its audio, and how its identifier is made.
// Writing cannot fail; reading is strict (only the optional fields may be missing) and throws Error.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KessaCore/Base/StoredEnum.h"
#include "KessaCore/TextRules/Substitution.h"

namespace kessa {

struct Outcome {
    enum class Kind { noVoice, plain, rewritten, fallback, cancelled, failed };

    Outcome(Kind kind = Kind::noVoice, std::optional<std::string> reason = std::nullopt)
        : kind(kind), reason(std::move(reason)) {}

    Kind kind;
    std::optional<std::string> reason;  // short lower-case explanation, where the kind needs one

    bool operator==(const Outcome&) const = default;
};

inline constexpr EnumTexts<Outcome::Kind, 6> kOutcomeKindTexts({{
    {Outcome::Kind::noVoice, "noVoice"},
    {Outcome::Kind::plain, "plain"},
    {Outcome::Kind::rewritten, "rewritten"},
    {Outcome::Kind::fallback, "fallback"},
    {Outcome::Kind::cancelled, "cancelled"},
    {Outcome::Kind::failed, "failed"},
}});

// Whole milliseconds spent in each step of a run.
struct Timings {
    std::int64_t transcription = 0;
    std::int64_t context = 0;
    std::int64_t rewrite = 0;
    std::int64_t total = 0;

    bool operator==(const Timings&) const = default;
};

struct RecordingMeta {
    using Date = std::chrono::system_clock::time_point;

    std::string id;  // also the name of the recording's folder
    Date date;       // end of the dictation; stored in whole seconds
    std::string modeKey;
    std::string modeName;
    std::optional<std::string> appName;
    std::optional<std::string> bundleID;
    std::string rawText;
    std::string finalText;
    Outcome outcome;
    std::int64_t duration = 0;  // recorded audio in whole milliseconds
    Timings timings;
    std::string voiceModelID;
    // The recogniser that really ran ("Parakeet TDT 0.6B v3", "PocketSphinx"); absent in older records.
    std::optional<std::string> recogniser;
    std::optional<std::string> languageModelID;
    std::optional<std::string> prompt;
    std::vector<Substitution> substitutions;

    bool operator==(const RecordingMeta&) const = default;

    // "yyyyMMdd-HHmmss" in UTC, "-", then four lower-case hex digits of a fresh random UUID.
    static std::string newID(Date at);
    // The moment named by an identifier of exactly the shape newID makes; nothing for any other text.
    static std::optional<Date> dateInID(std::string_view id);

    // Pretty-printed JSON with sorted keys; optional fields are left out when absent.
    std::string toJSON() const;
    // Throws Error when the text is not a readable record.
    static RecordingMeta fromJSON(std::string_view text);
};

// ISO 8601 in UTC without fractions ("2025-03-14T09:26:53Z"); the fraction is dropped.
std::string isoDateText(RecordingMeta::Date date);
// Reads "yyyy-MM-ddTHH:mm:ssZ" or the same with a "+hh:mm"/"-hh:mm" offset; nothing for any other text.
std::optional<RecordingMeta::Date> parseISODate(std::string_view text);

// The JSON object of a record; from_json throws nlohmann::json::exception on anything unreadable.
void to_json(nlohmann::json& json, const RecordingMeta& meta);
void from_json(const nlohmann::json& json, RecordingMeta& meta);
void to_json(nlohmann::json& json, const Outcome& outcome);
void from_json(const nlohmann::json& json, Outcome& outcome);
void to_json(nlohmann::json& json, const Timings& timings);
void from_json(const nlohmann::json& json, Timings& timings);

}  // namespace kessa
