#include "KessaCore/History/RecordingMeta.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/UUID.h"

namespace kessa {
namespace chrono = std::chrono;
using nlohmann::json;

namespace {

// The UTC calendar fields of a date (fraction dropped) laid out by a format of six numbers:
// year, month, day, hour, minute, second.
std::string utcText(RecordingMeta::Date date, const char* format) {
    auto seconds = chrono::floor<chrono::seconds>(date);
    auto midnight = chrono::floor<chrono::days>(seconds);
    chrono::year_month_day day(midnight);
    chrono::hh_mm_ss<chrono::seconds> time(seconds - midnight);
    char text[48];
    std::snprintf(text, sizeof text, format, static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()), static_cast<long>(time.hours().count()),
                  static_cast<long>(time.minutes().count()), static_cast<long>(time.seconds().count()));
    return text;
}

[[noreturn]] void typeError(const json& value, const std::string& what) {
    throw json::type_error::create(302, what, &value);
}

std::string requiredString(const json& object, const char* key) {
    const json& value = object.at(key);
    if (!value.is_string()) typeError(value, std::string("\"") + key + "\" must be a string");
    return value.get<std::string>();
}

std::optional<std::string> optionalString(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) typeError(*it, std::string("\"") + key + "\" must be a string");
    return it->get<std::string>();
}

std::int64_t requiredInteger(const json& object, const char* key) {
    const json& value = object.at(key);
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() <=
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    } else if (value.is_number_float()) {
        // A whole number written with a fraction part (1.0) still names an integer.
        double number = value.get<double>();
        if (std::trunc(number) == number && number >= -9.2233720368547758e18 &&
            number < 9.2233720368547758e18)
            return static_cast<std::int64_t>(number);
    }
    typeError(value, std::string("\"") + key + "\" must be an integer");
}

void putOptional(json& object, const char* key, const std::optional<std::string>& value) {
    if (value) object[key] = *value;
}

bool readDigits(std::string_view text, size_t at, size_t count, int& out) {
    if (at + count > text.size()) return false;
    out = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

// The moment in the clock's own unit; nothing outside the range it can hold (about 1678 to 2262).
std::optional<RecordingMeta::Date> onTheClock(chrono::sys_seconds moment) {
    using Date = RecordingMeta::Date;
    if (moment < chrono::ceil<chrono::seconds>(Date::min()) ||
        moment > chrono::floor<chrono::seconds>(Date::max()))
        return std::nullopt;
    return chrono::time_point_cast<Date::duration>(moment);
}

// The UTC moment of a civil date and time, less an offset; nothing when a field is out of range or
// the moment is beyond the clock.
std::optional<RecordingMeta::Date> civilDate(int year, int month, int day, int hour, int minute, int second,
                                             chrono::seconds offset = chrono::seconds(0)) {
    chrono::year_month_day civil{chrono::year(year), chrono::month(static_cast<unsigned>(month)),
                                 chrono::day(static_cast<unsigned>(day))};
    if (!civil.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return onTheClock(chrono::sys_seconds(chrono::sys_days(civil)) + chrono::hours(hour) +
                      chrono::minutes(minute) + chrono::seconds(second) - offset);
}

}  // namespace

std::string RecordingMeta::newID(Date at) {
    std::string suffix = newUUID().substr(0, 4);
    for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return utcText(at, "%04d%02u%02u-%02ld%02ld%02ld") + "-" + suffix;
}

std::optional<RecordingMeta::Date> RecordingMeta::dateInID(std::string_view id) {
    int year, month, day, hour, minute, second;
    if (id.size() != 20 || !readDigits(id, 0, 4, year) || !readDigits(id, 4, 2, month) ||
        !readDigits(id, 6, 2, day) || id[8] != '-' || !readDigits(id, 9, 2, hour) ||
        !readDigits(id, 11, 2, minute) || !readDigits(id, 13, 2, second) || id[15] != '-')
        return std::nullopt;
    for (char c : id.substr(16))
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return std::nullopt;
    return civilDate(year, month, day, hour, minute, second);
}

std::string isoDateText(RecordingMeta::Date date) {
    return utcText(date, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ");
}

std::optional<RecordingMeta::Date> parseISODate(std::string_view text) {
    int year, month, day, hour, minute, second;
    if (text.size() < 20 || !readDigits(text, 0, 4, year) || text[4] != '-' ||
        !readDigits(text, 5, 2, month) || text[7] != '-' || !readDigits(text, 8, 2, day) || text[10] != 'T' ||
        !readDigits(text, 11, 2, hour) || text[13] != ':' || !readDigits(text, 14, 2, minute) ||
        text[16] != ':' || !readDigits(text, 17, 2, second))
        return std::nullopt;
    chrono::seconds offset{0};
    std::string_view zone = text.substr(19);
    if (zone != "Z") {
        int offsetHours, offsetMinutes;
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !readDigits(zone, 1, 2, offsetHours) ||
            zone[3] != ':' || !readDigits(zone, 4, 2, offsetMinutes) || offsetHours > 23 ||
            offsetMinutes > 59)
            return std::nullopt;
        offset = chrono::hours(offsetHours) + chrono::minutes(offsetMinutes);
        if (zone[0] == '-') offset = -offset;
    }
    return civilDate(year, month, day, hour, minute, second, offset);
}

void to_json(json& object, const Outcome& outcome) {
    object = json::object();
    object["kind"] = std::string(kOutcomeKindTexts.text(outcome.kind));
    putOptional(object, "reason", outcome.reason);
}

void from_json(const json& object, Outcome& outcome) {
    auto kind = kOutcomeKindTexts.parse(requiredString(object, "kind"));
    if (!kind) typeError(object, "unknown outcome kind");
    outcome.kind = *kind;
    outcome.reason = optionalString(object, "reason");
}

void to_json(json& object, const Timings& timings) {
    object = json{{"transcription", timings.transcription},
                  {"context", timings.context},
                  {"rewrite", timings.rewrite},
                  {"total", timings.total}};
}

void from_json(const json& object, Timings& timings) {
    timings.transcription = requiredInteger(object, "transcription");
    timings.context = requiredInteger(object, "context");
    timings.rewrite = requiredInteger(object, "rewrite");
    timings.total = requiredInteger(object, "total");
}

void to_json(json& object, const RecordingMeta& meta) {
    object = json::object();
    object["id"] = meta.id;
    object["date"] = isoDateText(meta.date);
    object["modeKey"] = meta.modeKey;
    object["modeName"] = meta.modeName;
    putOptional(object, "appName", meta.appName);
    putOptional(object, "bundleID", meta.bundleID);
    object["rawText"] = meta.rawText;
    object["finalText"] = meta.finalText;
    object["outcome"] = meta.outcome;
    object["duration"] = meta.duration;
    object["timings"] = meta.timings;
    object["voiceModelID"] = meta.voiceModelID;
    putOptional(object, "recogniser", meta.recogniser);
    putOptional(object, "languageModelID", meta.languageModelID);
    putOptional(object, "prompt", meta.prompt);
    object["substitutions"] = meta.substitutions;
}

void from_json(const json& object, RecordingMeta& meta) {
    if (!object.is_object()) typeError(object, "a record must be an object");
    meta.id = requiredString(object, "id");
    auto date = parseISODate(requiredString(object, "date"));
    if (!date) typeError(object.at("date"), "\"date\" is not an ISO 8601 date");
    meta.date = *date;
    meta.modeKey = requiredString(object, "modeKey");
    meta.modeName = requiredString(object, "modeName");
    meta.appName = optionalString(object, "appName");
    meta.bundleID = optionalString(object, "bundleID");
    meta.rawText = requiredString(object, "rawText");
    meta.finalText = requiredString(object, "finalText");
    const json& outcome = object.at("outcome");
    if (!outcome.is_object()) typeError(outcome, "\"outcome\" must be an object");
    meta.outcome = outcome.get<Outcome>();
    meta.duration = requiredInteger(object, "duration");
    const json& timings = object.at("timings");
    if (!timings.is_object()) typeError(timings, "\"timings\" must be an object");
    meta.timings = timings.get<Timings>();
    meta.voiceModelID = requiredString(object, "voiceModelID");
    meta.recogniser = optionalString(object, "recogniser");
    meta.languageModelID = optionalString(object, "languageModelID");
    meta.prompt = optionalString(object, "prompt");
    const json& substitutions = object.at("substitutions");
    if (!substitutions.is_array()) typeError(substitutions, "\"substitutions\" must be an array");
    meta.substitutions.clear();
    for (const json& element : substitutions) {
        if (!element.is_object()) typeError(element, "a substitution must be an object");
        meta.substitutions.push_back(element.get<Substitution>());
    }
}

std::string RecordingMeta::toJSON() const {
    // Invalid UTF-8 in a text is replaced rather than failing: writing a record never fails.
    return json(*this).dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

RecordingMeta RecordingMeta::fromJSON(std::string_view text) {
    try {
        return json::parse(text).get<RecordingMeta>();
    } catch (const json::exception& error) {
        throw Error(std::string("The recording's record could not be read: ") + error.what() + ".");
    }
}

}  // namespace kessa
