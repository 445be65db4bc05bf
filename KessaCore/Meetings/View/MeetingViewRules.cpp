#include "KessaCore/Meetings/View/MeetingViewRules.h"

#include <unicode/datefmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "KessaCore/Base/Unicode.h"

namespace kessa {

namespace {

bool isWordScalar(UChar32 scalar) {
    return u_hasBinaryProperty(scalar, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(scalar, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::string formatted(MeetingRow::Date at, icu::DateFormat::EStyle date, icu::DateFormat::EStyle time,
                      const std::string& locale, const std::string& timeZone) {
    const icu::Locale place = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(date, time, place));
    if (!format) return {};
    if (!timeZone.empty()) {
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    icu::UnicodeString text;
    format->format(static_cast<UDate>(ms), text);
    return unicode::toUtf8(text);
}

}  // namespace

std::string MeetingViewRules::shortTime(MeetingRow::Date at, const std::string& locale,
                                        const std::string& timeZone) {
    return formatted(at, icu::DateFormat::kNone, icu::DateFormat::kShort, locale, timeZone);
}

std::string MeetingViewRules::dateAndTime(MeetingRow::Date at, const std::string& locale,
                                          const std::string& timeZone) {
    return formatted(at, icu::DateFormat::kMedium, icu::DateFormat::kShort, locale, timeZone);
}

std::vector<std::string> MeetingViewRules::words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    unicode::forEachCharacter(unicode::foldedForSearch(text), [&](std::string_view character) {
        if (isWordScalar(unicode::firstScalar(character))) {
            word += character;
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    });
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

bool MeetingViewRules::searching(std::string_view query) {
    return unicode::characterCount(unicode::trimmed(query, unicode::isSpaceWithoutLineBreak)) > 1;
}

bool MeetingViewRules::matches(std::string_view query, std::string_view text) {
    if (!searching(query)) return false;
    const auto wanted = words(query);
    if (wanted.empty()) return false;
    const auto present = words(text);
    return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& prefix) {
        return std::any_of(present.begin(), present.end(),
                           [&](const std::string& word) { return word.starts_with(prefix); });
    });
}

std::string MeetingViewRules::elapsed(double seconds) {
    // NaN and negatives count as nothing; a count past 64 bits stops at the largest one.
    std::int64_t whole = 0;
    if (seconds >= 9.2e18) {
        whole = std::numeric_limits<std::int64_t>::max();
    } else if (seconds > 0) {
        whole = static_cast<std::int64_t>(seconds);
    }
    char text[48];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d", whole / 3600,
                      static_cast<int>(whole % 3600 / 60), static_cast<int>(whole % 60));
    } else {
        std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(whole / 60),
                      static_cast<int>(whole % 60));
    }
    return text;
}

void MeetingViewRules::orderHits(std::vector<SearchHit>& hits) {
    std::stable_sort(hits.begin(), hits.end(),
                     [](const SearchHit& a, const SearchHit& b) { return a.ms < b.ms; });
}

std::map<std::int64_t, std::string> MeetingViewRules::speakerNames(const std::vector<SpeakerRow>& speakers) {
    std::map<std::int64_t, std::string> names;
    for (const auto& speaker : speakers) {
        if (speaker.name) names.emplace(speaker.index, *speaker.name);
    }
    return names;
}

std::int64_t MeetingViewRules::span(std::int64_t durationMs) {
    return std::clamp<std::int64_t>(durationMs, 60000, 600000);
}

}  // namespace kessa
