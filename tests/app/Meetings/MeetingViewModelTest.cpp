#include <gtest/gtest.h>

#include <QSignalSpy>
#include <atomic>
#include <thread>

#include "app/Meetings/MeetingWindowFixture.h"

namespace kessa {
namespace {

using test::spin;
using test::waitFor;
using MeetingViewModelTest = test::MeetingWindowFixture;

TEST_F(MeetingViewModelTest, AnUnstoredMeetingReadsMeetingWithADurationOfOne) {
    auto model = this->model(MeetingStore::newMeetingID());
    EXPECT_EQ(model->title(), "Meeting");
    EXPECT_FALSE(model->row());
    EXPECT_EQ(model->duration(), 1);
    EXPECT_LT(std::chrono::system_clock::now() - model->startedAt(), std::chrono::seconds(5));
    model->seek(500);
    EXPECT_EQ(model->playhead(), 1);
    model->seek(-500);
    EXPECT_EQ(model->playhead(), 0);
}

TEST_F(MeetingViewModelTest, TitleIsTheStoredOneElseTheAppsNameElseTheApp) {
    const auto named = meeting("Weekly sync"), unnamed = meeting();
    EXPECT_EQ(model(named)->title(), "Weekly sync");
    EXPECT_EQ(model(unnamed)->title(), "us.zoom.xos");
    recorder->appNames["us.zoom.xos"] = "Zoom";
    EXPECT_EQ(model(unnamed)->title(), "Zoom");
}

TEST_F(MeetingViewModelTest, SpanFollowsTheStoredDuration) {
    for (const auto& [durationMs, span] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {30000, 60000}, {300000, 300000}, {7200000, 600000}}) {
        const auto id = meeting();
        writable->setState(MeetingState::done, id, durationMs);
        EXPECT_EQ(model(id)->span(), span) << durationMs;
    }
}

TEST_F(MeetingViewModelTest, LiveFollowingStopsMoreThanTwoSecondsFromTheEnd) {
    const auto id = meeting();
    record(id, std::chrono::minutes(10));
    auto model = this->model(id);
    EXPECT_TRUE(model->isLive());
    EXPECT_TRUE(model->following());
    EXPECT_GE(model->playhead(), 600000);
    // The live end moves with the clock; hold it still by reading it once per step.
    const auto end = model->duration();
    model->seek(end - 2000);
    EXPECT_TRUE(model->following() || model->duration() > end) << "within 2 s follows";
    model->seek(model->duration() - 2001 - 50);
    EXPECT_FALSE(model->following());
    model->backToLive();
    EXPECT_TRUE(model->following());
    EXPECT_GE(model->playhead(), end);
}

TEST_F(MeetingViewModelTest, NextHitGoesPastHalfASecondFromAMovedPlayheadVisitsEveryHitInTurnAndWraps) {
    const auto id = meeting();
    writable->setState(MeetingState::done, id, 60000);
    for (auto [start, text] : std::vector<std::pair<int, const char*>>{
             {1000, "roadmap one"}, {5000, "roadmap two"}, {5400, "roadmap three"}, {9000, "other"}}) {
        writable->addSpeech(MeetingChannel::you, std::nullopt, start, start + 300, text, id);
    }
    auto model = this->model(id);
    model->setFollowing(true);
    model->nextHit();
    EXPECT_EQ(model->playhead(), 0) << "no hits, no move";
    EXPECT_TRUE(model->following());

    model->setQuery("road");
    ASSERT_TRUE(waitFor([&] { return model->hits().size() == 3; }));
    model->seek(4800);
    model->nextHit();
    EXPECT_EQ(model->playhead(), 5400) << "5000 is within 500 ms of 4800";
    EXPECT_FALSE(model->following());
    model->nextHit();
    EXPECT_EQ(model->playhead(), 1000) << "wraps to the first";

    // Stepped from hit to hit, each gets its turn, those close together too.
    std::vector<std::int64_t> visited;
    for (int step = 0; step < 4; ++step) {
        model->nextHit();
        visited.push_back(model->playhead());
    }
    EXPECT_EQ(visited, (std::vector<std::int64_t>{5000, 5400, 1000, 5000}));
}

TEST_F(MeetingViewModelTest, APastMeetingOpensOnItsFirstFrameALiveOneAtItsEnd) {
    const auto framed = meeting();
    writable->setState(MeetingState::done, framed, 60000);
    frame(framed, 1000, 4000);
    frame(framed, 4000, 9000);
    auto past = model(framed);
    EXPECT_EQ(past->playhead(), 1000);
    ASSERT_TRUE(past->frame());
    EXPECT_EQ(past->frame()->startMs, 1000);

    const auto bare = meeting();
    writable->setState(MeetingState::done, bare, 60000);
    EXPECT_EQ(model(bare)->playhead(), 0) << "no frame to open on";

    const auto live = meeting();
    frame(live, 1000, 4000);
    record(live, std::chrono::seconds(30));
    EXPECT_GE(model(live)->playhead(), 30000);
}

TEST_F(MeetingViewModelTest, TenBumpsInATenthOfASecondGiveOneMoreLoad) {
    const auto id = meeting();
    auto model = this->model(id);
    EXPECT_EQ(model->loads(), 1);
    // The subscription's first delivery loads again about 0.8 s after the first.
    ASSERT_TRUE(waitFor([&] { return model->loads() == 2; }, 3000));
    for (int bump = 0; bump < 10; ++bump) {
        recorder->bumpRevision();
        spin(10);
    }
    spin(1200);
    EXPECT_EQ(model->loads(), 3);
}

TEST_F(MeetingViewModelTest, ClosingEndsEveryReload) {
    auto model = this->model(meeting());
    model->close();
    recorder->bumpRevision();
    spin(1200);
    EXPECT_EQ(model->loads(), 1);
}

TEST_F(MeetingViewModelTest, SpeakerNamesAndLabels) {
    const auto id = meeting();
    writable->nameSpeaker(1, "Host", id);
    const auto you = writable->addSpeech(MeetingChannel::you, 4, 0, 100, "mine", id);
    writable->addSpeech(MeetingChannel::others, std::nullopt, 200, 300, "unknown", id);
    writable->addSpeech(MeetingChannel::others, 1, 400, 500, "host", id);
    writable->addSpeech(MeetingChannel::others, 2, 600, 700, "third", id);
    auto model = this->model(id);
    std::vector<QString> names;
    for (const auto& line : model->timeline().speech) names.push_back(model->name(line));
    EXPECT_EQ(names, (std::vector<QString>{"You", "Others", "Host", "Speaker 3"}));
    EXPECT_EQ(model->timeline().speech.front().id, you);
    model->renameSpeaker(2, "Guest");
    EXPECT_EQ(model->name(model->timeline().speech.back()), "Guest");
    EXPECT_EQ(writable->speakers(id).size(), 2u);
}

TEST_F(MeetingViewModelTest, SameMomentHitsKeepTheStoresOrderSaidThenSeen) {
    const auto id = meeting();
    writable->setState(MeetingState::done, id, 60000);
    const auto shown = frame(id, 0, 60000, QColor());
    seen(id, shown, 3000, 8000, {{"roadmap on screen", {0.1, 0.1, 0.5, 0.1}}});
    writable->addSpeech(MeetingChannel::you, std::nullopt, 3000, 4000, "the roadmap said", id);
    writable->addSpeech(MeetingChannel::you, std::nullopt, 1000, 2000, "roadmap first", id);
    auto model = this->model(id);
    model->setQuery("roadmap");
    ASSERT_TRUE(waitFor([&] { return model->hits().size() == 3; }));
    std::vector<std::string> texts;
    for (const auto& hit : model->hits()) texts.push_back(hit.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"roadmap first", "the roadmap said", "roadmap on screen"}));
}

TEST_F(MeetingViewModelTest, SearchAsYouTypeEndsWithTheStoresHitsInTimeOrder) {
    const auto id = meeting();
    writable->setState(MeetingState::done, id, 60000);
    for (int i = 0; i < 6; ++i) {
        writable->addSpeech(MeetingChannel::others, std::nullopt, 9000 - i * 1000, 9500 - i * 1000,
                            i % 2 ? "the road ahead" : "a rose garden", id);
    }
    auto model = this->model(id);
    for (const char* typed : {"r", "ro", "roa", "road"}) model->setQuery(typed);
    auto expected = writable->search("road", id, MeetingViewModel::kHitLimit);
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.ms < b.ms; });
    ASSERT_EQ(expected.size(), 3u);
    ASSERT_TRUE(waitFor([&] { return model->hits() == expected; }));
    spin(200);
    EXPECT_EQ(model->hits(), expected);
    model->setQuery("r");
    EXPECT_TRUE(model->hits().empty()) << "one character searches nothing";
}

TEST_F(MeetingViewModelTest, ASlowAnswerToAnOlderQueryIsDropped) {
    const auto id = meeting();
    writable->addSpeech(MeetingChannel::you, std::nullopt, 1000, 2000, "road works", id);
    writable->addSpeech(MeetingChannel::you, std::nullopt, 3000, 4000, "rock music", id);
    std::atomic<bool> release = false;
    // "ro" is held on the worker while "road" is typed; its answer comes back stale.
    auto model = this->model(id, [&](MeetingViewModel::Search inner) -> MeetingViewModel::Search {
        return [&release, inner](const std::string& query) {
            if (query == "ro") {
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return inner(query);
        };
    });
    model->setQuery("ro");
    model->setQuery("road");
    spin(300);
    EXPECT_TRUE(model->hits().empty()) << "the worker is still busy with the slow answer";
    release = true;
    ASSERT_TRUE(waitFor([&] { return model->hits().size() == 1; }));
    spin(200);
    ASSERT_EQ(model->hits().size(), 1u);
    EXPECT_EQ(model->hits().front().text, "road works");
}

TEST_F(MeetingViewModelTest, PicturesDecodeOnceCacheAndRetryAFailure) {
    const auto id = meeting();
    const auto good = frame(id, 0, 1000, Qt::red, 2880, 1800);
    const auto missing = frame(id, 1000, 2000, QColor());
    auto model = this->model(id);
    const auto rows = model->timeline().frames;
    ASSERT_EQ(rows.size(), 2u);

    EXPECT_FALSE(model->image(rows[0]));
    EXPECT_FALSE(model->image(rows[0])) << "the second request waits for the first decode";
    EXPECT_EQ(model->decodesStarted(), 1);
    ASSERT_TRUE(waitFor([&] { return model->picturesRevision() == 1; }));
    const auto full = model->image(rows[0]);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size(), QSize(2880, 1800));
    EXPECT_EQ(full->devicePixelRatio(), 1);

    EXPECT_FALSE(model->thumbnail(rows[0]));
    ASSERT_TRUE(waitFor([&] { return model->picturesRevision() == 2; }));
    const QSize thumbnail = model->thumbnail(rows[0])->size();
    EXPECT_EQ(thumbnail.width(), 300);
    EXPECT_NEAR(thumbnail.height(), 187.5, 0.5);

    EXPECT_FALSE(model->image(rows[1]));
    ASSERT_TRUE(waitFor([&] { return model->decoding().empty(); }));
    EXPECT_EQ(model->picturesRevision(), 2) << "a failed decode caches nothing";
    EXPECT_FALSE(model->image(rows[1]));
    EXPECT_EQ(model->decodesStarted(), 4) << "and is tried again";
    (void)good;
    (void)missing;
}

TEST_F(MeetingViewModelTest, ALiveLoadEvictsOnlyTheNewestFrame) {
    const auto id = meeting();
    frame(id, 0, 1000, Qt::red);
    frame(id, 1000, 2000, Qt::green);
    record(id, std::chrono::seconds(3));
    auto model = this->model(id);
    const auto rows = model->timeline().frames;
    for (const auto& row : rows) model->image(row);
    ASSERT_TRUE(waitFor([&] { return model->picturesRevision() == 2; }));
    const int before = model->decodesStarted();
    recorder->bumpRevision();
    ASSERT_TRUE(waitFor([&] { return model->loads() >= 2; }, 3000));
    EXPECT_TRUE(model->image(rows[0])) << "older frames stay cached";
    EXPECT_FALSE(model->image(rows[1])) << "the newest is decoded again";
    EXPECT_EQ(model->decodesStarted(), before + 1);
}

TEST_F(MeetingViewModelTest, AModelClosedMidDecodeNeitherCrashesNorCaches) {
    const auto id = meeting();
    frame(id, 0, 1000, Qt::red, 1600, 1000);
    auto model = this->model(id);
    const auto row = model->timeline().frames.front();
    model->image(row);
    model->close();
    ASSERT_TRUE(waitFor([&] { return model->decoding().empty(); }));
    EXPECT_EQ(model->picturesRevision(), 0);
    // And one destroyed mid-decode drops the answer.
    auto other = this->model(id);
    other->image(row);
    other.reset();
    spin(300);
}

TEST_F(MeetingViewModelTest, RenamesGoThroughTheRecorderAndReportFailures) {
    const auto id = meeting("Old");
    auto model = this->model(id);
    QString told;
    model->onTitle = [&](const QString& title) { told = title; };
    const auto revision = recorder->revision();
    model->rename("Old");
    EXPECT_EQ(recorder->revision(), revision) << "an unchanged title renames nothing";
    model->rename("  New  ");
    EXPECT_EQ(recorder->revision(), revision + 1);
    EXPECT_EQ(model->title(), "New");
    EXPECT_EQ(told, "New");

    // A store that refuses: the database file made read-only under the writer.
    writable->database().run(
        "CREATE TRIGGER refuse BEFORE UPDATE ON meeting BEGIN SELECT RAISE(ABORT, 'no'); END");
    model->rename("Newer");
    ASSERT_TRUE(model->problem());
    EXPECT_TRUE(model->problem()->startsWith("The meeting could not be renamed: "))
        << model->problem()->toStdString();
    model->dismissProblem();
    EXPECT_FALSE(model->problem());
}

}  // namespace
}  // namespace kessa
