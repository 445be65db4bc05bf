#include <gtest/gtest.h>

#include "KessaCore/History/HistoryView.h"

namespace kessa {
namespace {
using namespace std::chrono;

// New York local time (EST, UTC-5, before 9 March 2025; EDT, UTC-4, from then on).
RecordingMeta::Date newYork(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
    auto local = sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss);
    bool daylight = local >= sys_days(year(2025) / 3 / 9) + hours(2);  // until November, far past these tests
    return local + hours(daylight ? 4 : 5);
}

RecordingMeta record(const std::string& id, RecordingMeta::Date date, const std::string& raw = "",
                     const std::string& final = "") {
    RecordingMeta meta;
    meta.id = id;
    meta.date = date;
    meta.rawText = raw;
    meta.finalText = final;
    return meta;
}

std::vector<std::string> ids(const std::vector<RecordingMeta>& records) {
    std::vector<std::string> result;
    for (const RecordingMeta& r : records) result.push_back(r.id);
    return result;
}

struct Shape {
    std::string title;
    std::vector<std::string> ids;
    bool operator==(const Shape&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Shape& s) {
    out << s.title << " [";
    for (const auto& id : s.ids) out << id << ' ';
    return out << ']';
}

std::vector<Shape> shape(const std::vector<HistoryView::Day>& days) {
    std::vector<Shape> result;
    for (const auto& day : days) result.push_back({day.title, ids(day.recordings)});
    return result;
}

TEST(HistorySearch, EveryTermMustOccurIgnoringCaseAndAccents) {
    const std::vector<RecordingMeta> records = {
        record("both", {}, "the Meeting went long", "send the notes"),
        record("one-term", {}, "meeting", "meeting"),
        record("resume", {}, "resume attached", "Résumé attached"),
        record("decomposed", {}, "", "CAFE\u0301 au lait"),  // É written as E and a combining accent
        record("none", {}, "", ""),
    };
    struct Case {
        std::string query;
        std::vector<std::string> expected;
    };
    for (const Case& c : std::vector<Case>{
             {"meeting notes", {"both"}},
             {"MEETING", {"both", "one-term"}},
             {"resume", {"resume"}},
             {"résumé ATTACHED", {"resume"}},
             {"café", {"decomposed"}},
             {"  cafe\t\nlait ", {"decomposed"}},
             {"long send", {"both"}},
             {"long\u00a0send", {"both"}},  // a no-break space separates terms too
             {"gsend", {}},
         }) {
        EXPECT_EQ(ids(HistoryView::search(records, c.query)), c.expected) << c.query;
    }
    EXPECT_EQ(HistoryView::search(records, "   "), records);
    EXPECT_EQ(HistoryView::search(records, ""), records);
    EXPECT_TRUE(HistoryView::search({}, "x").empty());
}

TEST(HistoryDays, TitlesTodayYesterdayAndLocalDatesNewestFirst) {
    const auto now = newYork(2025, 3, 3, 10);
    const std::vector<RecordingMeta> oldestFirst = {
        record("dec31", newYork(2024, 12, 31, 18)),       record("mar1", newYork(2025, 3, 1, 9)),
        record("mar2-late", newYork(2025, 3, 2, 23, 59)), record("mar3-early", newYork(2025, 3, 3, 0, 1)),
        record("mar3-morning", newYork(2025, 3, 3, 8)),   record("mar2-midnight", newYork(2025, 3, 2)),
    };
    auto days = HistoryView::days(oldestFirst, now, "America/New_York", "en_US");
    EXPECT_EQ(shape(days), (std::vector<Shape>{{"Today", {"mar3-morning", "mar3-early"}},
                                               {"Yesterday", {"mar2-late", "mar2-midnight"}},
                                               {"Saturday, March 1", {"mar1"}},
                                               {"Tuesday, December 31, 2024", {"dec31"}}}));
    ASSERT_EQ(days.size(), 4u);
    EXPECT_EQ(days[1].start, newYork(2025, 3, 2));  // a record at midnight belongs to the day it starts
    EXPECT_TRUE(HistoryView::days({}, now, "America/New_York", "en_US").empty());
}

TEST(HistoryDays, DaysFollowTheCalendarNotTwentyFourHours) {
    // 9 March 2025 lasts 23 hours in New York; its first half hour is still yesterday on 10 March.
    const auto now = newYork(2025, 3, 10, 10);
    auto days =
        HistoryView::days({record("early", newYork(2025, 3, 9, 0, 30)), record("future", now + hours(48))},
                          now, "America/New_York", "en_US");
    EXPECT_EQ(shape(days),
              (std::vector<Shape>{{"Wednesday, March 12", {"future"}}, {"Yesterday", {"early"}}}));
    // The same instants grouped in UTC: the early record falls on 9 March at 05:30, still yesterday.
    auto utc = HistoryView::days({record("early", newYork(2025, 3, 9, 0, 30))}, now, "UTC", "en_US");
    EXPECT_EQ(utc[0].start, sys_days(year(2025) / 3 / 9));
}

TEST(HistoryDays, OtherTitlesFollowTheLocale) {
    const auto now = newYork(2025, 3, 3, 10);
    auto days =
        HistoryView::days({record("a", newYork(2025, 3, 1, 12)), record("b", newYork(2024, 3, 1, 12))}, now,
                          "America/New_York", "de_DE");
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].title, "Samstag, 1. März");
    EXPECT_EQ(days[1].title, "Freitag, 1. März 2024");
}

}  // namespace
}  // namespace kessa
