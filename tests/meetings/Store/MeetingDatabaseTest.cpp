#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <atomic>
#include <thread>

#include "KessaCore/Meetings/Store/MeetingDatabase.h"
#include "meetings/MeetingStoreFixture.h"

namespace kessa {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Row = MeetingDatabase::Row;

class MeetingDatabaseOpen : public test::MeetingStoreFixture {
  protected:
    std::vector<std::string> names(const std::string& type) {
        return store().database().query(
            "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' ORDER BY name",
            {type}, [](const Row& row) { return row.text(0); });
    }
    std::vector<std::string> schema() {
        return store().database().query(
            "SELECT type || ' ' || name || ' ' || IFNULL(sql, '') FROM sqlite_master ORDER BY name", {},
            [](const Row& row) { return row.text(0); });
    }
};

TEST_F(MeetingDatabaseOpen, FreshOpenCreatesTheWholeSchemaPrivately) {
    store();
    const fs::path folder = temp / "Meetings";
    EXPECT_EQ(store().folder(), folder);
    EXPECT_EQ(test::fileMode(folder), 0700u);
    EXPECT_EQ(test::fileMode(folder / "meetings.sqlite"), 0600u);

    EXPECT_THAT(names("table"),
                ElementsAre("frame", "gap", "line_span", "meeting", "meta", "said", "said_config",
                            "said_data", "said_docsize", "said_idx", "screen_line", "seen", "seen_config",
                            "seen_data", "seen_docsize", "seen_idx", "speaker", "speech_segment", "summary"));
    EXPECT_THAT(text("SELECT sql FROM sqlite_master WHERE name = 'said'"),
                HasSubstr("fts5(text, content='speech_segment', content_rowid='id')"));
    EXPECT_THAT(text("SELECT sql FROM sqlite_master WHERE name = 'seen'"),
                HasSubstr("fts5(text, content='screen_line', content_rowid='id')"));
    EXPECT_THAT(names("trigger"), ElementsAre("said_ad", "said_ai", "said_au", "screen_line_written_once",
                                              "seen_ad", "seen_ai"));
    EXPECT_THAT(names("index"), ElementsAre("frame_at", "gap_at", "span_at", "span_frame", "span_line_at",
                                            "span_moment", "speech_at"));

    EXPECT_EQ(text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(number("PRAGMA synchronous"), 1);  // NORMAL
    EXPECT_EQ(number("PRAGMA secure_delete"), 1);
    EXPECT_EQ(number("PRAGMA foreign_keys"), 1);
    EXPECT_EQ(number("PRAGMA busy_timeout"), 2000);
    EXPECT_EQ(number("PRAGMA temp_store"), 2);  // MEMORY
    EXPECT_GT(number("PRAGMA mmap_size"), 0);

    meeting();
    EXPECT_EQ(test::fileMode(folder / "meetings.sqlite-wal"), 0600u);
    EXPECT_EQ(test::fileMode(folder / "meetings.sqlite-shm"), 0600u);
}

TEST_F(MeetingDatabaseOpen, ReopeningChangesNothing) {
    const std::string id = meeting();
    store().addSpeech(MeetingChannel::you, std::nullopt, 0, 900, "hello there", id);
    const auto before = schema();
    writable.reset();
    fs::permissions(temp / "Meetings", fs::perms::all);  // a loosened folder is tightened again

    EXPECT_EQ(schema(), before);
    EXPECT_EQ(test::fileMode(temp / "Meetings"), 0700u);
    EXPECT_EQ(store().meetings().size(), 1u);
    EXPECT_EQ(store().search("hello", std::nullopt, 10).size(), 1u);
}

TEST_F(MeetingDatabaseOpen, AFileFromBeforeTheTimeIndexesGainsThemAndReadsTheSame) {
    const std::string id = meeting();
    store().addSpeech(MeetingChannel::you, std::nullopt, 0, 900, "hello there", id);
    SpanTable spans;
    store().apply({LineEvent::opened(0, "Hello agenda", "hello agenda", 1000, {0.1, 0.2, 0.3, 0.04}),
                   LineEvent::opened(1, "Hello again", "hello again", 1500, {0.1, 0.3, 0.3, 0.04})},
                  store().openFrame(1000, 10, 10, id), id, spans);
    store().extend({spans.at(0)}, std::nullopt, 90000);
    store().extend({spans.at(1)}, std::nullopt, 3000);
    const auto hits = store().search("hello", id, 10);
    const auto seen = store().seenLines(2000, id);
    ASSERT_EQ(hits.size(), 3u);
    ASSERT_EQ(seen.size(), 2u);
    store().database().execute(  // the indexes of a file written before span_line_at and span_moment
        "DROP INDEX span_line_at; DROP INDEX span_moment; CREATE INDEX span_line ON line_span (line_id);");
    writable.reset();

    auto reader = openReadOnly();  // a meeting window may open the file before the writer upgrades it
    EXPECT_EQ(reader->search("hello", id, 10), hits);
    EXPECT_EQ(reader->seenLines(2000, id), seen);
    reader.reset();

    EXPECT_THAT(names("index"), ElementsAre("frame_at", "gap_at", "span_at", "span_frame", "span_line_at",
                                            "span_moment", "speech_at"));
    EXPECT_EQ(store().search("hello", id, 10), hits);
    EXPECT_EQ(store().seenLines(2000, id), seen);
    EXPECT_EQ(store().seenLines(89999, id), (std::vector<SeenLine>{seen.front()}));
}

TEST_F(MeetingDatabaseOpen, ReadOnlyOpenOfAMissingDatabaseFailsAndCreatesNothing) {
    try {
        openReadOnly();
        FAIL() << "opened a database that does not exist";
    } catch (const MeetingStore::Failure& failure) {
        EXPECT_THAT(failure.what(), StartsWith("Meetings database: "));
        EXPECT_FALSE(failure.message().empty());
    }
    EXPECT_FALSE(fs::exists(temp / "Meetings"));
}

TEST_F(MeetingDatabaseOpen, ReadOnlyStoreHasTheConnectionSettingsAndCannotWrite) {
    const std::string id = meeting();
    writable.reset();  // no writer open: the reader still gets through the write-ahead log's files
    auto reader = openReadOnly();
    EXPECT_EQ(
        reader->database().query("PRAGMA foreign_keys", {}, [](const Row& r) { return r.int64(0); }).front(),
        1);
    EXPECT_EQ(reader->meetings().size(), 1u);
    EXPECT_THROW(reader->rename(id, "Planning"), MeetingStore::Failure);
    EXPECT_TRUE(reader->recover().empty());
}

std::string backupMark(const fs::path& folder) {
    char value[16] = {};
    const ssize_t size = ::getxattr(folder.c_str(), XattrBackupExclusion::kAttribute, value, sizeof value);
    return size < 0 ? "" : std::string(value, static_cast<size_t>(size));
}

TEST_F(MeetingDatabaseOpen, MarksTheFolderForBackupsBothWays) {
    store();
    if (backupMark(temp / "Meetings").empty() && errno == ENOTSUP) GTEST_SKIP() << "no user attributes here";
    EXPECT_EQ(backupMark(temp / "Meetings"), "false");
    writable.reset();
    MeetingStore included(home(), false, false);
    EXPECT_EQ(backupMark(temp / "Meetings"), "true");
}

TEST_F(MeetingDatabaseOpen, BackupMarkingIsAskedForAndItsFailureStopsTheOpen) {
    struct Recording : BackupExclusion {
        mutable std::vector<std::pair<fs::path, bool>> calls;
        bool fails = false;
        void setExcluded(const fs::path& path, bool excluded) const override {
            calls.emplace_back(path, excluded);
            if (fails) throw Error("The disk said no.");
        }
    } backup;
    { MeetingStore opened(home(), false, false, backup); }
    ASSERT_EQ(backup.calls.size(), 1u);
    EXPECT_EQ(backup.calls[0], std::make_pair(temp / "Meetings", false));

    { MeetingStore reader(home(), true, true, backup); }
    EXPECT_EQ(backup.calls.size(), 1u) << "a read-only store marks nothing";

    backup.fails = true;
    EXPECT_THROW(MeetingStore(home(), false, true, backup), Error);
}

// The statement layer on a plain file.
class MeetingDatabaseStatements : public ::testing::Test {
  protected:
    MeetingDatabaseStatements() : db(temp / "test.sqlite", false) {
        db.execute("CREATE TABLE t (a INTEGER NOT NULL, b TEXT, c REAL);");
    }
    std::int64_t count() const {
        return db.query("SELECT COUNT(*) FROM t", {}, [](const Row& row) { return row.int64(0); }).front();
    }
    test::TempFolder temp;
    MeetingDatabase db;
};

TEST_F(MeetingDatabaseStatements, BindsEveryKindAndReadsNullsLeniently) {
    const std::optional<std::string> none;
    db.run("INSERT INTO t VALUES (?, ?, ?)", {std::int64_t{1} << 40, std::string("naïve"), 0.25});
    db.run("INSERT INTO t VALUES (?, ?, ?)", {2, none, std::nullopt});
    struct Read {
        std::int64_t a;
        std::string b;
        std::optional<std::string> optionalB;
        std::optional<std::int64_t> optionalC;
        double c;
    };
    const auto rows = db.query("SELECT a, b, b, c, c FROM t ORDER BY a DESC", {}, [](const Row& row) {
        return Read{row.int64(0), row.text(1), row.optionalText(2), row.optionalInt(3), row.real(4)};
    });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].a, std::int64_t{1} << 40);
    EXPECT_EQ(rows[0].b, "naïve");
    EXPECT_EQ(rows[0].c, 0.25);
    EXPECT_EQ(rows[1].b, "");
    EXPECT_EQ(rows[1].optionalB, std::nullopt);
    EXPECT_EQ(rows[1].optionalC, std::nullopt);
    EXPECT_EQ(rows[1].c, 0.0);
}

TEST_F(MeetingDatabaseStatements, ValuesNeverBecomeSql) {
    const std::string hostile = "x'); DROP TABLE t; --";
    db.run("INSERT INTO t VALUES (1, ?, NULL)", {hostile});
    EXPECT_EQ(db.query("SELECT b FROM t", {}, [](const Row& row) { return row.text(0); }).front(), hostile);
}

TEST_F(MeetingDatabaseStatements, FailuresCarrySqlitesMessage) {
    auto messageOf = [](auto&& body) -> std::string {
        try {
            body();
        } catch (const MeetingStoreFailure& failure) {
            EXPECT_EQ(std::string(failure.what()), "Meetings database: " + failure.message());
            return failure.message();
        }
        return "(no failure)";
    };
    EXPECT_THAT(messageOf([&] { db.run("SELEKT 1"); }), HasSubstr("syntax error"));
    EXPECT_THAT(messageOf([&] { db.run("INSERT INTO t VALUES (NULL, 'x', 0)"); }), HasSubstr("NOT NULL"));
    EXPECT_THAT(messageOf([&] { db.execute("INSERT INTO nowhere VALUES (1)"); }), HasSubstr("no such table"));
}

TEST_F(MeetingDatabaseStatements, AFailedTransactionLeavesNoTrace) {
    EXPECT_THROW(db.transaction([&] {
        db.run("INSERT INTO t VALUES (1, 'kept?', 0)");
        db.run("INSERT INTO t VALUES (NULL, 'fails', 0)");
    }),
                 MeetingStoreFailure);
    EXPECT_EQ(count(), 0);
    // A body that throws something else rolls back too, and the connection is usable afterwards.
    EXPECT_THROW(db.transaction([&] {
        db.run("INSERT INTO t VALUES (2, 'kept?', 0)");
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(count(), 0);
    db.transaction([&] { db.run("INSERT INTO t VALUES (3, 'kept', 0)"); });
    EXPECT_EQ(count(), 1);
}

TEST_F(MeetingDatabaseStatements, TheLockReentersOnItsThreadAndHoldsOthersOff) {
    std::atomic<bool> otherWrote = false;
    std::jthread other;
    db.transaction([&] {
        db.run("INSERT INTO t VALUES (1, 'first', 0)");
        EXPECT_EQ(db.insert("INSERT INTO t VALUES (2, 'second', 0)", {}), 2);
        EXPECT_EQ(db.locked([&] { return count(); }), 2);
        other = std::jthread([&] {
            db.run("INSERT INTO t VALUES (3, 'other', 0)");
            otherWrote = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_FALSE(otherWrote) << "another thread's statement ran inside this transaction";
        EXPECT_EQ(count(), 2);
    });
    other.join();
    EXPECT_TRUE(otherWrote);
    EXPECT_EQ(count(), 3);
}

TEST_F(MeetingDatabaseOpen, AReadOnlyStoreReadsWhileTheWritableOneWrites) {
    const std::string first = meeting();
    auto reader = openReadOnly();
    store().database().transaction([&] {
        store().rename(first, "Renamed inside");
        meeting();
        // The reader sees the last commit at once: no waiting on the writer's lock.
        const auto seen = reader->meetings();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].title, std::nullopt);
    });
    EXPECT_EQ(reader->meetings().size(), 2u);
}

}  // namespace
}  // namespace kessa
