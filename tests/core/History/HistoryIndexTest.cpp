#include <gtest/gtest.h>

#include "KessaCore/History/HistoryIndex.h"
#include "KessaCore/History/HistoryView.h"

namespace kessa {
namespace {

using namespace std::chrono;

RecordingMeta record(std::string id, std::string raw, std::string final, hours age) {
    RecordingMeta meta;
    meta.id = std::move(id);
    meta.rawText = std::move(raw);
    meta.finalText = std::move(final);
    meta.date = time_point_cast<seconds>(sys_days(2025y / 3 / 14) + 23h - age);
    return meta;
}

std::vector<std::string> ids(const std::vector<HistoryView::Day>& days) {
    std::vector<std::string> shown;
    for (const auto& day : days) {
        shown.push_back(day.title);
        for (const auto& meta : day.recordings) shown.push_back(meta.id);
    }
    return shown;
}

TEST(HistoryIndexTest, FindsWhatTheSearchFindsAcrossZones) {
    std::vector<RecordingMeta> records{
        record("a", "café au lait", "Café au lait.", 0h),
        record("b", "RÉSUMÉ draft", "Résumé draft", 3h),
        record("c", "", "", 20h),
        record("d", "meeting at noon", "Meeting at noon.", 26h),
        record("e", "naïve idea", "Naive idea", 50h),
    };
    HistoryIndex index;
    index.update(records);
    EXPECT_EQ(index.size(), records.size());
    const auto now = sys_days(2025y / 3 / 14) + 23h;
    for (const char* query : {"", "   ", "cafe", "CAFÉ", "resume draft", "draft resume", "naive", "idea noon",
                              "zebra", " meeting\t"}) {
        for (const char* zone : {"UTC", "America/New_York", "Asia/Tokyo"}) {
            const auto expected = HistoryView::days(HistoryView::search(records, query), now, zone, "en_US");
            const auto got = HistoryView::days(index.search(records, query), now, zone, "en_US");
            EXPECT_EQ(ids(got), ids(expected)) << query << " " << zone;
            EXPECT_EQ(got, expected) << query << " " << zone;
        }
    }
    EXPECT_EQ(index.search(records, "cafe").size(), 1u);
    // Records that leave the history leave the index; an unseen record is still found.
    records.erase(records.begin());
    index.update(records);
    EXPECT_EQ(index.size(), records.size());
    records.push_back(record("f", "crème brûlée", "", 1h));
    EXPECT_EQ(index.search(records, "creme").size(), 1u);
}

}  // namespace
}  // namespace kessa
