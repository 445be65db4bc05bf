#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <regex>

#include "KessaCore/Audio/WAV.h"
#include "KessaCore/History/HistoryStore.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono;

RecordingMeta::Date at(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
    return sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss);
}

RecordingMeta record(const std::string& id, RecordingMeta::Date date, const std::string& text = "hello") {
    RecordingMeta meta;
    meta.id = id;
    meta.date = date;
    meta.modeKey = "default";
    meta.modeName = "Default";
    meta.rawText = text;
    meta.finalText = text;
    meta.outcome = {Outcome::Kind::plain};
    meta.voiceModelID = "parakeet-ultra";
    return meta;
}

std::vector<std::string> ids(const std::vector<RecordingMeta>& records) {
    std::vector<std::string> result;
    for (const RecordingMeta& r : records) result.push_back(r.id);
    return result;
}

class HistoryStoreTest : public ::testing::Test {
  protected:
    test::TempFolder temp;
    KessaHome home{temp / "home"};
    HistoryStore store{home};

    // A folder as another writer (or a damaged disk) left it.
    void plant(const std::string& folder, const std::string& metaText) {
        test::writeFile(store.folder() / folder / "meta.json", metaText);
    }
};

TEST_F(HistoryStoreTest, SavesPrivateFilesThatReadBack) {
    const std::vector<float> samples = {0, 0.5f, -0.25f};
    RecordingMeta meta = record("20250303-100000-00aa", at(2025, 3, 3, 10) + milliseconds(400));
    fs::path folder = store.save(meta, samples, 16000);

    EXPECT_EQ(folder, store.folder() / "20250303-100000-00aa");
    EXPECT_EQ(test::fileMode(store.folder()), 0700u);
    EXPECT_EQ(test::fileMode(folder), 0700u);
    EXPECT_EQ(test::fileMode(folder / "meta.json"), 0600u);
    EXPECT_EQ(test::fileMode(folder / "output.wav"), 0600u);
    EXPECT_EQ(store.audioURL(meta.id), folder / "output.wav");
    auto audio = WAV::decode(test::readFile(store.audioURL(meta.id)));
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->samples, (std::vector<float>{0, 16384.0f / 32767, -8192.0f / 32767}));

    meta.date = at(2025, 3, 3, 10);
    EXPECT_EQ(store.list(), std::vector<RecordingMeta>{meta});
}

TEST_F(HistoryStoreTest, SilentDictationHasNoAudioFile) {
    fs::path folder = store.save(record("quiet", at(2025, 3, 3)), {}, 16000);
    EXPECT_TRUE(fs::exists(folder / "meta.json"));
    EXPECT_FALSE(fs::exists(folder / "output.wav"));
    EXPECT_EQ(store.audioURL("quiet"), folder / "output.wav");
}

TEST_F(HistoryStoreTest, SavingNeverOverwritesAnExistingFolder) {
    const std::vector<float> first = {0.5f};
    RecordingMeta a = record("20250303-100000-beef", at(2025, 3, 3, 10), "first");
    RecordingMeta b = record("20250303-100000-beef", at(2025, 3, 3, 10), "second");
    fs::path folderA = store.save(a, first, 16000);
    fs::path folderB = store.save(b, {}, 16000);

    ASSERT_NE(folderA, folderB);
    EXPECT_TRUE(std::regex_match(folderB.filename().string(), std::regex("20250303-100000-[0-9a-f]{4}")));
    EXPECT_EQ(RecordingMeta::fromJSON(test::readFile(folderA / "meta.json")).finalText, "first");
    EXPECT_TRUE(fs::exists(folderA / "output.wav"));
    RecordingMeta savedB = RecordingMeta::fromJSON(test::readFile(folderB / "meta.json"));
    EXPECT_EQ(savedB.id, folderB.filename().string());
    EXPECT_EQ(savedB.finalText, "second");
    EXPECT_EQ(store.list().size(), 2u);

    // A half-written folder of an earlier save is left alone as well.
    test::writeFile(store.folder() / "20250303-110000-0001" / "output.wav", "audio");
    fs::path folderC = store.save(record("20250303-110000-0001", at(2025, 3, 3, 11)), {}, 16000);
    EXPECT_NE(folderC.filename(), "20250303-110000-0001");
    EXPECT_FALSE(fs::exists(store.folder() / "20250303-110000-0001" / "meta.json"));
}

TEST_F(HistoryStoreTest, InvalidIdentifiersTouchNothing) {
    fs::create_directories(temp / "home" / "escape");
    for (const std::string& id :
         std::vector<std::string>{"", ".", "..", "a/b", "../escape", std::string("x\0y", 3)}) {
        try {
            store.save(record(id, at(2025, 3, 3)), std::vector<float>{0.1f}, 16000);
            ADD_FAILURE() << "saved " << id;
        } catch (const HistoryStore::Failure& failure) {
            EXPECT_EQ(failure.kind(), HistoryStore::Failure::Kind::invalidID);
            EXPECT_EQ(failure.identifier(), id);
        }
        EXPECT_THROW(store.remove(id), HistoryStore::Failure) << id;
        EXPECT_THROW(store.audioURL(id), HistoryStore::Failure) << id;
    }
    EXPECT_STREQ(HistoryStore::Failure::invalidID("a/b").what(), "\"a/b\" does not name a recording.");
    EXPECT_FALSE(fs::exists(store.folder()));
    EXPECT_TRUE(fs::exists(temp / "home" / "escape"));
}

TEST_F(HistoryStoreTest, RemoveDeletesTheFolderAndRefusesAMissingOne) {
    store.save(record("gone", at(2025, 3, 3)), std::vector<float>{0.1f}, 16000);
    store.remove("gone");
    EXPECT_FALSE(fs::exists(store.folder() / "gone"));
    EXPECT_THROW(store.remove("gone"), Error);
    EXPECT_TRUE(store.list().empty());
}

TEST_F(HistoryStoreTest, RemovalAndPruningTakeALinkAndNeverWhatItPointsTo) {
    const auto now = at(2025, 3, 30, 12);
    const fs::path outside = temp / "outside";
    test::writeFile(outside / "output.wav", "canary");
    test::writeFile(outside / "meta.json", record("20250301-080000-0a0a", at(2025, 3, 1)).toJSON());
    fs::create_directories(store.folder());
    fs::create_directory_symlink(outside, store.folder() / "20250301-080000-0a0a");
    fs::create_directory_symlink(outside, store.folder() / "linked");

    EXPECT_EQ(store.prune(RetentionPeriod::oneWeek, now), 1);
    store.remove("linked");
    for (const char* link : {"20250301-080000-0a0a", "linked"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(store.folder() / link))) << link;
    EXPECT_EQ(test::readFile(outside / "output.wav"), "canary");
}

TEST_F(HistoryStoreTest, ALinkedRecordingsFolderIsLeftAloneWithoutFailingThePrune) {
    const fs::path outside = temp / "outside";
    test::writeFile(outside / "old" / "output.wav", "canary");
    test::writeFile(outside / "old" / "meta.json", record("old", at(2025, 3, 1)).toJSON());
    fs::create_directories(home.root());
    fs::create_directory_symlink(outside, store.folder());
    test::CapturedLog log;

    EXPECT_EQ(store.prune(RetentionPeriod::oneDay, at(2025, 3, 30)), 0);
    EXPECT_EQ(log.lines().size(), 1u);
    try {
        store.remove("old");
        ADD_FAILURE() << "removed through a link";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("link"), std::string::npos) << error.what();
    }
    EXPECT_EQ(test::readFile(outside / "old" / "output.wav"), "canary");
}

TEST_F(HistoryStoreTest, ASaveThatRunsOutOfSpaceLeavesNoFolder) {
    // A file size limit in a child stands in for a full disk: the audio cannot be written whole.
    const auto run = test::inChild([&](int out) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            store.save(record("full", at(2025, 3, 3)), std::vector<float>(16000, 0.25f), 16000);
            test::writeAll(out, "saved");
        } catch (const Error& error) {
            test::writeAll(out, error.what());
        }
    });
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("output.wav"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::is_directory(store.folder()));
    EXPECT_TRUE(fs::is_empty(store.folder()));
}

TEST_F(HistoryStoreTest, ListingSkipsWhatIsNotARecording) {
    EXPECT_TRUE(store.list().empty());  // no recordings folder at all

    store.save(record("good", at(2025, 3, 3)), {}, 16000);
    plant("x", record("y", at(2025, 3, 3)).toJSON());
    nlohmann::json broken = nlohmann::json::parse(record("broken", at(2025, 3, 3)).toJSON());
    broken.erase("substitutions");
    plant("broken", broken.dump());
    plant("garbage", "not json");
    fs::create_directories(store.folder() / "empty");
    test::writeFile(store.folder() / "stray.txt", "notes");
    test::writeFile(store.folder() / ".hidden", "");
    EXPECT_EQ(ids(store.list()), std::vector<std::string>{"good"});

    fs::rename(store.folder() / "x", store.folder() / "y");
    EXPECT_EQ(store.list().size(), 2u);
}

TEST_F(HistoryStoreTest, ListsNewestFirstKeepingTheFolderOrderForEqualDates) {
    store.save(record("today", at(2025, 3, 3)), {}, 16000);
    store.save(record("future", at(2030, 1, 1)), {}, 16000);
    store.save(record("same-1", at(2024, 5, 5)), {}, 16000);
    store.save(record("same-2", at(2024, 5, 5)), {}, 16000);
    store.save(record("same-3", at(2024, 5, 5)), {}, 16000);
    std::vector<std::string> folderOrder;
    for (const auto& entry : fs::directory_iterator(store.folder())) {
        std::string name = entry.path().filename().string();
        if (name.starts_with("same")) folderOrder.push_back(name);
    }
    std::vector<std::string> expected = {"future", "today"};
    expected.insert(expected.end(), folderOrder.begin(), folderOrder.end());
    EXPECT_EQ(ids(store.list()), expected);
}

TEST_F(HistoryStoreTest, AnUnreadableRecordingsFolderIsAnError) {
    test::writeFile(store.folder(), "a file where the folder belongs");
    EXPECT_THROW(store.list(), Error);
    EXPECT_THROW(store.prune(RetentionPeriod::oneDay, at(2025, 3, 3)), Error);
    EXPECT_EQ(store.prune(RetentionPeriod::forever, at(2025, 3, 3)), 0);
}

TEST_F(HistoryStoreTest, PruneRemovesOnlyRecordsBeforeTheCutoff) {
    const auto now = at(2025, 3, 3, 12);
    EXPECT_EQ(store.prune(RetentionPeriod::oneDay, now), 0);  // nothing to prune
    store.save(record("just-too-old", at(2025, 3, 2, 11, 59, 59)), std::vector<float>{0.1f}, 16000);
    store.save(record("at-the-cutoff", at(2025, 3, 2, 12)), {}, 16000);
    store.save(record("new", at(2025, 3, 3, 11)), {}, 16000);

    EXPECT_EQ(store.prune(RetentionPeriod::forever, now + hours(24 * 10000)), 0);
    EXPECT_EQ(store.list().size(), 3u);
    EXPECT_EQ(store.prune(RetentionPeriod::oneDay, now), 1);
    EXPECT_EQ(ids(store.list()), (std::vector<std::string>{"new", "at-the-cutoff"}));
    EXPECT_FALSE(fs::exists(store.folder() / "just-too-old"));
}

TEST_F(HistoryStoreTest, PruneRemovesExpiredFoldersWhoseRecordCannotBeRead) {
    const auto now = at(2025, 3, 30, 12);
    test::CapturedLog log;
    // Left by a save that failed before its record was written.
    test::writeFile(store.folder() / "20250301-080000-0a0a" / "output.wav", "audio");
    plant("20250302-080000-0b0b", "{ damaged");
    // Kept: too recent, not named by this program, readable but named for another folder, or not a folder.
    test::writeFile(store.folder() / "20250329-080000-0c0c" / "output.wav", "audio");
    test::writeFile(store.folder() / "old-notes" / "output.wav", "audio");
    plant("20250301-080000-0d0d", record("elsewhere", at(2025, 3, 1, 8)).toJSON());
    test::writeFile(store.folder() / "20250301-080000-0e0e", "a file");

    EXPECT_EQ(store.prune(RetentionPeriod::oneWeek, now), 2);
    EXPECT_FALSE(fs::exists(store.folder() / "20250301-080000-0a0a"));
    EXPECT_FALSE(fs::exists(store.folder() / "20250302-080000-0b0b"));
    for (const char* kept :
         {"20250329-080000-0c0c", "old-notes", "20250301-080000-0d0d", "20250301-080000-0e0e"})
        EXPECT_TRUE(fs::exists(store.folder() / kept)) << kept;
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(RecordingMetaID, DateInIDReadsOnlyTheShapeNewIDMakes) {
    auto date = at(2024, 12, 31, 22, 30, 5);
    EXPECT_EQ(RecordingMeta::dateInID(RecordingMeta::newID(date)), date);
    EXPECT_EQ(RecordingMeta::dateInID("22620101-000000-abcd"), at(2262, 1, 1));
    for (const char* other : {"20241231-223005-ABCD", "20241231-223005-abc", "20241331-223005-abcd",
                              "20241231-253005-abcd", "20241231_223005-abcd", "hello", "",
                              "22630101-000000-abcd", "16770101-000000-abcd", "99991231-235959-abcd"})
        EXPECT_EQ(RecordingMeta::dateInID(other), std::nullopt) << other;
}

}  // namespace
}  // namespace kessa
