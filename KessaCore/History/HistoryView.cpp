#include "KessaCore/History/HistoryView.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <memory>

#include "KessaCore/Base/Log.h"
#include "KessaCore/Base/Unicode.h"
#include "KessaCore/Base/WhitespaceWords.h"

namespace kessa {
namespace chrono = std::chrono;

namespace {

UDate toUDate(RecordingMeta::Date date) {
    return static_cast<UDate>(chrono::duration_cast<chrono::milliseconds>(date.time_since_epoch()).count());
}

RecordingMeta::Date fromUDate(UDate date) {
    return RecordingMeta::Date(chrono::milliseconds(static_cast<long long>(date)));
}

// Day arithmetic in one calendar and time zone.
class DayCalendar {
  public:
    DayCalendar(const icu::TimeZone& zone, const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        calendar_.reset(icu::Calendar::createInstance(zone.clone(), locale, status));
        if (U_FAILURE(status) || !calendar_) {
            status = U_ZERO_ERROR;
            calendar_.reset(icu::Calendar::createInstance(zone.clone(), icu::Locale::getRoot(), status));
        }
        // Where midnight is skipped by a clock change, the day starts at the first moment that exists.
        calendar_->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    }

    UDate startOfDay(UDate date) {
        UErrorCode status = U_ZERO_ERROR;
        calendar_->setTime(date, status);
        calendar_->set(UCAL_HOUR_OF_DAY, 0);
        calendar_->set(UCAL_MINUTE, 0);
        calendar_->set(UCAL_SECOND, 0);
        calendar_->set(UCAL_MILLISECOND, 0);
        return calendar_->getTime(status);
    }

    UDate dayBefore(UDate startOfDay) {
        UErrorCode status = U_ZERO_ERROR;
        calendar_->setTime(startOfDay, status);
        calendar_->add(UCAL_DATE, -1, status);
        return this->startOfDay(calendar_->getTime(status));
    }

    int32_t year(UDate date) {
        UErrorCode status = U_ZERO_ERROR;
        calendar_->setTime(date, status);
        return calendar_->get(UCAL_EXTENDED_YEAR, status);
    }

    const icu::Calendar& calendar() const { return *calendar_; }

  private:
    std::unique_ptr<icu::Calendar> calendar_;
};

// A formatter for the locale's best pattern for a template such as "EEEEMMMMd".
std::unique_ptr<icu::SimpleDateFormat> dateFormatter(const char16_t* skeleton, const icu::Locale& locale,
                                                     const icu::Calendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    icu::UnicodeString pattern = U_SUCCESS(status) ? generator->getBestPattern(skeleton, status) : skeleton;
    if (U_FAILURE(status)) {
        log("Kessa could not find the date pattern of the locale " + std::string(locale.getName()) + ".");
        pattern = skeleton;
        status = U_ZERO_ERROR;
    }
    auto formatter = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    formatter->setCalendar(calendar);
    return formatter;
}

std::string formatted(const icu::SimpleDateFormat& formatter, UDate date) {
    icu::UnicodeString text;
    formatter.format(date, text);
    return unicode::toUtf8(text);
}

std::vector<RecordingMeta> newestFirst(std::vector<RecordingMeta> records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const RecordingMeta& a, const RecordingMeta& b) { return a.date > b.date; });
    return records;
}

}  // namespace

std::vector<RecordingMeta> HistoryView::search(const std::vector<RecordingMeta>& records,
                                               std::string_view query) {
    std::vector<std::string> terms = whitespaceSeparated(query);
    if (terms.empty()) return records;
    for (std::string& term : terms) term = unicode::foldedForSearch(term);
    std::vector<RecordingMeta> kept;
    for (const RecordingMeta& record : records) {
        const std::string text = unicode::foldedForSearch(record.rawText + " " + record.finalText);
        if (std::all_of(terms.begin(), terms.end(),
                        [&](const std::string& term) { return text.find(term) != std::string::npos; }))
            kept.push_back(record);
    }
    return kept;
}

std::vector<HistoryView::Day> HistoryView::days(const std::vector<RecordingMeta>& records,
                                                RecordingMeta::Date now, const std::string& timeZone,
                                                const std::string& locale) {
    std::unique_ptr<icu::TimeZone> zone(
        timeZone.empty() ? icu::TimeZone::createDefault()
                         : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    const icu::Locale place = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    DayCalendar calendar(*zone, place);
    auto thisYear = dateFormatter(u"EEEEMMMMd", place, calendar.calendar());
    auto otherYear = dateFormatter(u"EEEEMMMMdy", place, calendar.calendar());

    const UDate today = calendar.startOfDay(toUDate(now));
    const UDate yesterday = calendar.dayBefore(today);
    const int32_t currentYear = calendar.year(toUDate(now));

    std::vector<Day> result;
    for (RecordingMeta& record : newestFirst(records)) {
        const UDate start = calendar.startOfDay(toUDate(record.date));
        if (!result.empty() && result.back().start == fromUDate(start)) {
            result.back().recordings.push_back(std::move(record));
            continue;
        }
        std::string title;
        if (start == today)
            title = "Today";
        else if (start == yesterday)
            title = "Yesterday";
        else
            title = formatted(calendar.year(start) == currentYear ? *thisYear : *otherYear, start);
        result.push_back(Day{fromUDate(start), std::move(title), {std::move(record)}});
    }
    return result;
}

}  // namespace kessa
