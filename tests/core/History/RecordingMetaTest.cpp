#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>

#include "KessaCore/Base/Error.h"
#include "KessaCore/History/HistoryStore.h"
#include "KessaCore/History/RecordingMeta.h"

namespace kessa {
namespace {
using namespace std::chrono;
using nlohmann::json;

RecordingMeta::Date at(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
    return sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss);
}

RecordingMeta bareRecord() {
    RecordingMeta meta;
    meta.id = "20250314-092653-3fa2";
    meta.date = at(2025, 3, 14, 9, 26, 53) + milliseconds(730);
    meta.modeKey = "default";
    meta.modeName = "Default";
    meta.rawText = "hello world";
    meta.finalText = "Hello world.";
    meta.outcome = {Outcome::Kind::plain};
    meta.duration = 1234;
    meta.timings = {120, 0, 0, 130};
    meta.voiceModelID = "parakeet-ultra";
    return meta;
}

// A valid record file as another writer might lay it out, with one field replaced.
std::string recordFileWith(const std::string& key, const json& value) {
    json object = json::parse(bareRecord().toJSON());
    if (value.is_discarded())
        object.erase(key);
    else
        object[key] = value;
    return object.dump();
}
const json kRemove = json::value_t::discarded;

TEST(RecordingMetaFile, BareRecordOmitsAbsentKeysAndRoundTripsInWholeSeconds) {
    RecordingMeta meta = bareRecord();
    std::string text = meta.toJSON();
    json object = json::parse(text);
    for (const char* key : {"appName", "bundleID", "recogniser", "languageModelID", "prompt"})
        EXPECT_FALSE(object.contains(key)) << key;
    EXPECT_EQ(object["date"], "2025-03-14T09:26:53Z");
    EXPECT_EQ(object["substitutions"], json::array());
    EXPECT_EQ(object["outcome"], json({{"kind", "plain"}}));
    EXPECT_EQ(object["timings"],
              json({{"context", 0}, {"rewrite", 0}, {"total", 130}, {"transcription", 120}}));
    // Pretty-printed with sorted keys: "appName" would sort first, so "date" leads here.
    EXPECT_EQ(text.substr(0, 12), "{\n  \"date\": ");

    RecordingMeta expected = meta;
    expected.date = floor<seconds>(meta.date);
    EXPECT_EQ(RecordingMeta::fromJSON(text), expected);
}

TEST(RecordingMetaFile, FullRecordRoundTrips) {
    RecordingMeta meta = bareRecord();
    meta.date = at(2024, 12, 31, 23, 59, 59);
    meta.appName = "Text Editor";
    meta.bundleID = "org.gnome.TextEditor";
    meta.outcome = {Outcome::Kind::fallback, "the rewrite missed its deadline"};
    meta.languageModelID = "qwen3-0.6b";
    meta.recogniser = "PocketSphinx";
    meta.prompt = "Rewrite \"this\" / that\n";
    meta.substitutions = {{"jay son", "JSON", Substitution::Source::vocabulary},
                          {"kessa", "Kessa", Substitution::Source::screen}};
    json object = json::parse(meta.toJSON());
    EXPECT_EQ(object["outcome"]["reason"], "the rewrite missed its deadline");
    EXPECT_EQ(object["substitutions"][1]["source"], "screen");
    EXPECT_EQ(object["recogniser"], "PocketSphinx");
    EXPECT_EQ(RecordingMeta::fromJSON(meta.toJSON()), meta);
}

TEST(RecordingMetaFile, NullOptionalsAndUnknownKeysAreTolerated) {
    json object = json::parse(recordFileWith("appName", nullptr));
    object["note"] = "kept by nobody";
    object["outcome"]["reason"] = nullptr;
    RecordingMeta read = RecordingMeta::fromJSON(object.dump());
    EXPECT_EQ(read.appName, std::nullopt);
    EXPECT_EQ(read.outcome.reason, std::nullopt);
    EXPECT_FALSE(json::parse(read.toJSON()).contains("note"));
}

TEST(RecordingMetaFile, ReadingIsStrict) {
    struct Case {
        std::string name;
        std::string text;
    };
    json badSubstitution = json::array({{{"original", "a"}, {"replacement", "b"}, {"source", "keyboard"}}});
    json timingsWithoutTotal = {{"transcription", 1}, {"context", 2}, {"rewrite", 3}};
    std::vector<Case> cases = {
        {"missing substitutions", recordFileWith("substitutions", kRemove)},
        {"duration as text", recordFileWith("duration", "1234")},
        {"duration as a truth value", recordFileWith("duration", true)},
        {"duration with a fraction", recordFileWith("duration", 12.5)},
        {"unknown outcome kind", recordFileWith("outcome", {{"kind", "rewrite"}})},
        {"reason as a number", recordFileWith("outcome", {{"kind", "failed"}, {"reason", 3}})},
        {"timings without total", recordFileWith("timings", timingsWithoutTotal)},
        {"unreadable substitution", recordFileWith("substitutions", badSubstitution)},
        {"missing voice model", recordFileWith("voiceModelID", kRemove)},
        {"null final text", recordFileWith("finalText", nullptr)},
        {"appName as a number", recordFileWith("appName", 7)},
        {"date with fraction", recordFileWith("date", "2025-03-14T09:26:53.250Z")},
        {"date without zone", recordFileWith("date", "2025-03-14T09:26:53")},
        {"impossible date", recordFileWith("date", "2025-02-30T09:26:53Z")},
        {"not an object", "[1, 2]"},
        {"not JSON", "{\"id\": "},
    };
    for (const Case& c : cases) EXPECT_THROW(RecordingMeta::fromJSON(c.text), Error) << c.name;
}

TEST(RecordingMetaFile, ReadsWhatAnyWriterLaysOut) {
    // Other whitespace, an escaped slash, a zone offset and a whole number written as 1234.0.
    json object = json::parse(bareRecord().toJSON());
    std::string text = object.dump();
    text.replace(text.find("\"2025-03-14T09:26:53Z\""), 22, "\"2025-03-14T11:26:53+02:00\"");
    text.replace(text.find("\"duration\":1234"), 15, "\"duration\" :\t1234.0");
    text.replace(text.find("hello world"), 11, "hello\\/world");
    RecordingMeta read = RecordingMeta::fromJSON(text);
    EXPECT_EQ(read.date, at(2025, 3, 14, 9, 26, 53));
    EXPECT_EQ(read.duration, 1234);
    EXPECT_EQ(read.rawText, "hello/world");
}

TEST(RecordingMetaDates, DropTheFractionAlsoBefore1970) {
    EXPECT_EQ(isoDateText(at(1969, 12, 31, 23, 59, 59) + milliseconds(500)), "1969-12-31T23:59:59Z");
    EXPECT_EQ(isoDateText(at(2000, 2, 29)), "2000-02-29T00:00:00Z");
}

TEST(RecordingMetaDates, OnlyDatesTheClockCanHoldAreRead) {
    // The clock counts nanoseconds from 1970 in 64 bits: from 1677-09-21T00:12:44 to 2262-04-11T23:47:16.
    EXPECT_EQ(parseISODate("2262-04-11T23:47:16Z"), system_clock::time_point(seconds(9223372036)));
    EXPECT_EQ(parseISODate("1677-09-21T00:12:44Z"), system_clock::time_point(seconds(-9223372036)));
    for (const char* beyond :
         {"2262-04-11T23:47:17Z", "2300-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "1677-09-21T00:12:43Z",
          "0000-01-01T00:00:00Z", "2262-04-11T23:00:00-01:00", "1677-09-21T00:30:00+01:00"})
        EXPECT_EQ(parseISODate(beyond), std::nullopt) << beyond;
}

class InTimeZone {
  public:
    explicit InTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~InTimeZone() {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

  private:
    std::optional<std::string> saved_;
};

TEST(RecordingMetaID, NewIDUsesTheUTCDateWhateverTheLocalZone) {
    InTimeZone zone("Etc/GMT-2");  // POSIX sign: two hours east of UTC
    std::tm local{};
    local.tm_year = 2025 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 1;
    local.tm_min = 30;
    local.tm_isdst = 0;
    auto instant = system_clock::from_time_t(std::mktime(&local));
    ASSERT_EQ(instant, at(2024, 12, 31, 22, 30));

    std::set<std::string> suffixes;
    for (int i = 0; i < 20; ++i) {
        std::string id = RecordingMeta::newID(instant);
        EXPECT_TRUE(std::regex_match(id, std::regex("20241231-223000-[0-9a-f]{4}"))) << id;
        EXPECT_TRUE(HistoryStore::isValidID(id));
        suffixes.insert(id.substr(16));
    }
    EXPECT_GT(suffixes.size(), 1u);
}

TEST(RecordingMetaID, ValidIdentifiers) {
    struct Case {
        std::string id;
        bool valid;
    };
    for (const Case& c : std::vector<Case>{{"", false},
                                           {".", false},
                                           {"..", false},
                                           {"a/b", false},
                                           {"/", false},
                                           {std::string("a\0b", 3), false},
                                           {"..a", true},
                                           {"a.b", true},
                                           {"...", true},
                                           {"hello", true},
                                           {"20250314-092653-3fa2", true}}) {
        EXPECT_EQ(HistoryStore::isValidID(c.id), c.valid) << '"' << c.id << '"';
    }
}

}  // namespace
}  // namespace kessa
