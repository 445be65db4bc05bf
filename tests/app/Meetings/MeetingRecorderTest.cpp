// The meeting recorder's state machine on fakes of the desktop, in the Qt event loop, over a real
// meeting store in a temporary folder.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <filesystem>
#include <thread>

#include "Kessa/Meetings/AudioArchive.h"
#include "Kessa/Meetings/ReadingBudget.h"
#include "Kessa/Meetings/RecorderSources.h"
#include "app/Meetings/CrashedWriter.h"
#include "app/Meetings/RecorderFakes.h"

namespace kessa {
namespace {
namespace fs = std::filesystem;
using test::FakeCapture;
using test::spin;
using test::waitFor;
using Kind = MeetingRecorder::State::Kind;

constexpr std::uint64_t kMs = 1'000'000ULL;  // host ticks are nanoseconds

class MeetingRecorderTest : public test::RecorderTest {
  protected:
    int reads() const { return reads_; }
    void countReads() {
        parts.readLines = [this](const FramePicture&, const std::string&) {
            ++reads_;
            return std::vector<ReadLine>{
                {"line " + std::to_string(reads_), LineBox{0.1, 0.1, 0.5, 0.1}, 0.9f}};
        };
        makeRecorder();
    }
    MeetingTimeline timeline(const std::string& meeting) { return store->timeline(meeting); }
    std::vector<GapReason> gaps(const std::string& meeting) {
        std::vector<GapReason> reasons;
        for (const auto& gap : timeline(meeting).gaps) reasons.push_back(gap.reason);
        return reasons;
    }
    ChannelWriter& you() { return mics.back()->writer; }

    std::atomic<int> reads_ = 0;
};

// Picking and beginning.

TEST_F(MeetingRecorderTest, StartShowsThePickerOnceAndCancellingLeavesNoMeeting) {
    recorder->start();
    recorder->start();
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(capture().picks, 1);
    EXPECT_EQ(recorder->state().kind, Kind::picking);

    capture().onCancelled();
    EXPECT_EQ(recorder->state().kind, Kind::idle);
    EXPECT_TRUE(store->meetings().empty());
}

TEST_F(MeetingRecorderTest, ABeginningRunsItsStepsInOrder) {
    const std::string meeting = record();
    ASSERT_FALSE(meeting.empty());
    EXPECT_EQ(order, (std::vector<std::string>{"microphone", "search", "activity", "recording",
                                               "open while recording"}));
    EXPECT_TRUE(fs::exists(store->audio(meeting) / "you.caf"));
    EXPECT_TRUE(fs::exists(store->audio(meeting) / "others.caf"));
    EXPECT_EQ(row(meeting).state, MeetingState::recording);
    EXPECT_EQ(row(meeting).title, "Example Call");
}

TEST_F(MeetingRecorderTest, TitlesComeFromTheBrowsersServiceOrItsName) {
    struct Case {
        const char* app;
        std::optional<BrowserTab::Shown> shown;
        std::optional<std::string> title;
        std::string displayed;
        bool checksTheTab;
    };
    names["org.mozilla.firefox"] = "Firefox";
    names["zoom"] = "Zoom";
    browsers = {"org.mozilla.firefox", "zoom"};
    const std::vector<Case> cases = {
        {"org.mozilla.firefox", BrowserTab::Shown{"Google Meet", WindowRect{0, 80, 800, 600}}, "Google Meet",
         "Google Meet", true},
        {"org.mozilla.firefox", BrowserTab::Shown{std::nullopt, WindowRect{}}, "Firefox", "Firefox", true},
        {"org.mozilla.firefox", std::nullopt, "Firefox", "Firefox", true},
        // A call app is never a browser, whatever the desktop files say.
        {"zoom", std::nullopt, "Zoom", "Zoom", false},
        // The desktop does not know the app: no title, and the app id stands for it.
        {"org.example.unknown", std::nullopt, std::nullopt, "org.example.unknown", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app);
        tabs.clear();
        recorder->start();
        capture().onPicked(std::string(c.app));
        if (c.checksTheTab) {
            ASSERT_EQ(tabs.size(), 1u);
            tabs[0]->shows = c.shown;
            EXPECT_EQ(recorder->state().kind, Kind::picking);
            tabs[0]->prepared(std::nullopt);
        } else {
            EXPECT_TRUE(tabs.empty());
        }
        ASSERT_TRUE(recorder->isRecording());
        const auto meeting = row(recorder->state().meeting);
        EXPECT_EQ(meeting.title, c.title);
        EXPECT_EQ(recorder->displayTitle(meeting), c.displayed);
        stopAndFinish();
    }
}

TEST_F(MeetingRecorderTest, RefusedWindowsLeaveTheirText) {
    struct Case {
        std::optional<std::string> app;
        bool noWindowNumber;
        std::optional<std::string> tabRefusal;
        std::string problem;
    };
    browsers = {"org.mozilla.firefox"};
    const std::vector<Case> cases = {
        {std::nullopt, false, std::nullopt,
         "Kessa cannot tell which app the picked window belongs to, so it records no window."},
        {"org.mozilla.firefox", true, std::nullopt,
         "Kessa cannot tell which browser window was picked. Pick it again."},
        {"org.mozilla.firefox", false, "The browser's page cannot be read.",
         "The browser's page cannot be read."},
    };
    for (const auto& c : cases) {
        recorder->start();
        if (c.noWindowNumber) capture().window.reset();
        FakeCapture& picked = capture();
        picked.onPicked(c.app);
        if (c.tabRefusal) tabs.back()->prepared(c.tabRefusal);
        EXPECT_EQ(recorder->state().kind, Kind::idle);
        EXPECT_EQ(recorder->problem(), c.problem);
        EXPECT_GE(picked.stops, 1);
    }
    EXPECT_TRUE(store->meetings().empty());
}

TEST_F(MeetingRecorderTest, AFailedBeginningDeletesTheMeetingAndLeavesIdle) {
    micFails = "No microphone is available.";
    recorder->start();
    capture().onPicked(std::string("org.example.call"));
    EXPECT_EQ(recorder->state().kind, Kind::idle);
    EXPECT_EQ(recorder->problem(), "The meeting could not start: No microphone is available.");
    EXPECT_TRUE(store->meetings().empty());
    EXPECT_TRUE(taps.empty());
    EXPECT_EQ(activities, 0);
}

TEST_F(MeetingRecorderTest, PickingAgainIgnoresTheReplacedCaptureAndSurvivesACancel) {
    const std::string meeting = record();
    FakeCapture& first = capture();
    recorder->pickAgain();
    ASSERT_EQ(captures.size(), 2u);
    EXPECT_GE(first.stops, 1);
    const int before = first.stops;
    first.onPicked(std::string("org.example.call"));
    EXPECT_EQ(first.stops, before + 1);
    EXPECT_TRUE(recorder->isRecording());

    capture().onCancelled();
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(recorder->state().meeting, meeting);

    recorder->pickAgain();
    capture().onPicked(std::string("org.example.other"));
    EXPECT_EQ(recorder->state().meeting, meeting);
    EXPECT_EQ(row(meeting).title, "Example Call");
    EXPECT_EQ(store->meetings().size(), 1u);
}

// Frames, window loss and tab checks.

TEST_F(MeetingRecorderTest, AtMostTwoFramesWaitForTheMainThread) {
    browsers = {"org.mozilla.firefox"};
    countReads();
    recorder->start();
    capture().onPicked(std::string("org.mozilla.firefox"));
    tabs[0]->shows = BrowserTab::Shown{"Zoom", WindowRect{0, 0, 64, 32}};
    tabs[0]->prepared(std::nullopt);
    const int checks = tabs[0]->checks;
    for (int i = 0; i < 3; ++i) deliver(pixels(), MeetingTime::hostNow());
    spin(30);
    EXPECT_EQ(tabs[0]->checks - checks, 2);
    deliver(pixels(), MeetingTime::hostNow());
    spin(30);
    EXPECT_EQ(tabs[0]->checks - checks, 3);
    EXPECT_EQ(capture().pageArea, (WindowRect{0, 0, 64, 32}));
}

TEST_F(MeetingRecorderTest, AnotherTabOpensOneGapAndTheMeetingTabNeedsTwoFrames) {
    browsers = {"org.mozilla.firefox"};
    countReads();
    recorder->start();
    capture().onPicked(std::string("org.mozilla.firefox"));
    auto& tab = *tabs[0];
    tab.shows = BrowserTab::Shown{"Google Meet", WindowRect{}};
    tab.prepared(std::nullopt);
    const std::string meeting = recorder->state().meeting;
    auto frame = [&] {
        deliver(pixels(), MeetingTime::hostNow());
        spin(20);
        recorder->drainSession();
    };

    frame();
    EXPECT_EQ(reads(), 0);  // the first check only arms the next
    frame();
    EXPECT_EQ(reads(), 1);

    tab.shows = BrowserTab::Shown{std::nullopt, WindowRect{}};
    frame();
    frame();
    EXPECT_EQ(reads(), 1);

    tab.shows = BrowserTab::Shown{"Google Meet", WindowRect{}};
    frame();
    EXPECT_EQ(reads(), 1);
    frame();
    EXPECT_EQ(reads(), 2);

    // Checks 0.6 s and 0.4 s after the capture, each of a frame captured after the check before.
    spin(700);
    deliver(pixels(), MeetingTime::hostNow() - 600 * kMs);
    spin(20);
    recorder->drainSession();
    EXPECT_EQ(reads(), 2);
    spin(700);
    deliver(pixels(), MeetingTime::hostNow() - 400 * kMs);
    spin(20);
    recorder->drainSession();
    EXPECT_EQ(reads(), 3);
    // A frame captured before the latest check is late.
    const std::uint64_t early = MeetingTime::hostNow();
    frame();
    EXPECT_EQ(reads(), 4);
    deliver(pixels(), early);
    spin(20);
    recorder->drainSession();
    EXPECT_EQ(reads(), 4);

    stopAndFinish();
    EXPECT_EQ(gaps(meeting), (std::vector<GapReason>{GapReason::otherTab}));
}

TEST_F(MeetingRecorderTest, ASuspendedFrameGivesAMinimizedGapWithoutATabCheck) {
    browsers = {"org.mozilla.firefox"};
    recorder->start();
    capture().onPicked(std::string("org.mozilla.firefox"));
    tabs[0]->shows = BrowserTab::Shown{"Google Meet", WindowRect{}};
    tabs[0]->prepared(std::nullopt);
    const std::string meeting = recorder->state().meeting;
    recorder->pickAgain();  // a new pick is being prepared
    const int checks = tabs[0]->checks;
    deliver(WindowFrame::suspended(), MeetingTime::hostNow());
    spin(20);
    EXPECT_EQ(tabs[0]->checks, checks);
    stopAndFinish();
    EXPECT_EQ(gaps(meeting), (std::vector<GapReason>{GapReason::minimized}));
}

TEST_F(MeetingRecorderTest, FramesOfAPlainWindowAreUsedFromTheStartAndNeverBeforeZero) {
    countReads();
    const std::string meeting = record();
    deliver(pixels(), MeetingTime::hostNow() - 5000 * kMs);
    spin(20);
    recorder->drainSession();
    EXPECT_EQ(reads(), 1);
    spin(20);
    stopAndFinish();
    const auto frames = timeline(meeting).frames;
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].startMs, 0);
    EXPECT_TRUE(fs::exists(store->picture(frames[0].id, meeting)));
}

TEST_F(MeetingRecorderTest, ALostWindowGivesOneNotFoundGapUntilPickedAgain) {
    const std::string meeting = record();
    QSignalSpy lost(recorder.get(), &MeetingRecorder::windowLostChanged);
    capture().onStopped(std::string("The window was closed."));
    EXPECT_TRUE(recorder->windowLost());
    EXPECT_TRUE(recorder->isRecording());
    recorder->pickAgain();
    capture().onPicked(std::string("org.example.call"));
    EXPECT_FALSE(recorder->windowLost());
    EXPECT_EQ(lost.count(), 2);
    deliver(pixels(), MeetingTime::hostNow());
    spin(20);
    stopAndFinish();
    EXPECT_EQ(gaps(meeting), (std::vector<GapReason>{GapReason::notFound}));
}

TEST_F(MeetingRecorderTest, FramesAfterTheStopAreIgnored) {
    countReads();
    record();
    FakeCapture& picked = capture();
    bool done = false;
    recorder->stop([&] { done = true; });
    picked.onFrame(pixels(), MeetingTime::hostNow());
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(reads(), 0);
}

// While a frame is read, newer frames replace the one waiting: only the newest is read next.
TEST_F(MeetingRecorderTest, OneFrameWaitsOnTheSessionQueueAndTheNewestWins) {
    std::mutex gate;
    std::unique_lock closed(gate);
    std::atomic<int> reading = 0;
    std::vector<int> seenSizes;
    parts.readLines = [&](const FramePicture& picture, const std::string&) {
        ++reading;
        std::lock_guard pass(gate);
        seenSizes.push_back(picture.width);
        return std::vector<ReadLine>{
            {"line " + std::to_string(picture.width), LineBox{0.1, 0.1, 0.5, 0.1}, 0.9f}};
    };
    makeRecorder();
    const std::string meeting = record();
    auto sized = [](int width) { return pixels(std::nullopt, width); };
    deliver(sized(10), MeetingTime::hostNow());
    ASSERT_TRUE(waitFor([&] { return reading == 1; }));
    for (int width : {20, 30, 40}) {
        deliver(sized(width), MeetingTime::hostNow());
        spin(10);
    }
    // A gap is never dropped: the frame waiting before it gives way to the newer one after it.
    deliver(WindowFrame::suspended(), MeetingTime::hostNow());
    spin(10);
    deliver(sized(50), MeetingTime::hostNow());
    spin(10);
    closed.unlock();
    recorder->drainSession();
    spin(20);
    recorder->drainSession();
    EXPECT_EQ(seenSizes, (std::vector<int>{10, 50}));
    stopAndFinish();
    EXPECT_EQ(gaps(meeting), (std::vector<GapReason>{GapReason::minimized}));
}

TEST(ReadingBudget, KeepsReadingToHalfACoreOverAMinute) {
    using Clock = ReadingBudget::Clock;
    using Seconds = ReadingBudget::Seconds;
    const Clock::time_point start{};
    auto at = [&](double seconds) {
        return start + std::chrono::duration_cast<Clock::duration>(Seconds(seconds));
    };
    ReadingBudget budget;
    // Dense reads of 2 s each, one every 2 s: a full core.
    for (int i = 0; i < 14; ++i) budget.spent(Seconds(2.0), at(2.0 * i + 2));
    EXPECT_EQ(budget.wait(at(28)).count(), 0);
    budget.spent(Seconds(2.0), at(30));
    EXPECT_NEAR(budget.used(at(30)).count(), 30.0, 1e-9);
    // 30 s used: the next read waits until the oldest read leaves the window at 62 s.
    EXPECT_NEAR(budget.wait(at(30)).count(), 32.0, 1e-9);
    EXPECT_EQ(budget.wait(at(62)).count(), 0);
    EXPECT_NEAR(budget.used(at(100)).count(), 0.0, 1e-9);

    // A read is let in only when one as costly as the last still fits: 21 s used and 5 s reads wait.
    ReadingBudget costly;
    for (int i = 0; i < 4; ++i) costly.spent(Seconds(i < 3 ? 7.0 : 5.0), at(10.0 * i + 10));
    EXPECT_NEAR(costly.used(at(45)).count(), 26.0, 1e-9);
    EXPECT_NEAR(costly.wait(at(45)).count(), 25.0, 1e-9);  // the first 7 s leave at 70 s
    EXPECT_EQ(costly.wait(at(70)).count(), 0);
}

// Transcription.

TEST_F(MeetingRecorderTest, TheLanguageAndTheVocabularyReachTheRecogniser) {
    struct Case {
        std::string language;
        bool listens;
        std::optional<std::string> passed;
        bool supplier;
    };
    const std::vector<Case> cases = {
        {"auto", true, std::nullopt, true},
        {"de", true, "de", true},
        {"auto", false, std::nullopt, false},
    };
    settings.vocabulary = {"Kessa", "Orlet"};
    for (const auto& c : cases) {
        settings.meetingLanguage = c.language;
        settings.listensForVocabulary = c.listens;
        const int before = transcriber->calls();
        record();
        speak(you());
        ASSERT_TRUE(waitFor([&] { return transcriber->calls() == before + 1; }));
        const auto call = transcriber->seen().back();
        EXPECT_EQ(call.language, c.passed);
        EXPECT_EQ(call.supplier, c.supplier);
        if (c.supplier) {
            EXPECT_EQ(call.terms, settings.vocabulary);
        }
        stopAndFinish();
    }
}

TEST_F(MeetingRecorderTest, TextBecomesASpeechRowAndBlankTextNothing) {
    transcriber->script = {Transcript{"  \n ", 0.9, {}}, Transcript{"  the plan for today \n", 0.9, {}}};
    const std::string meeting = record();
    speak(you());
    ASSERT_TRUE(waitFor([&] { return transcriber->calls() == 1; }));
    recorder->drainSession();
    spin(50);
    EXPECT_EQ(recorder->revision(), 0);
    speak(you());
    ASSERT_TRUE(waitFor([&] { return recorder->revision() == 1; }));
    stopAndFinish();
    const auto speech = timeline(meeting).speech;
    ASSERT_EQ(speech.size(), 1u);
    EXPECT_EQ(speech[0].text, "the plan for today");
    EXPECT_EQ(speech[0].channel, MeetingChannel::you);
    EXPECT_FALSE(speech[0].speaker);
    EXPECT_LT(speech[0].startMs, speech[0].endMs);
}

TEST(MeetingRecorderTimes, SecondsBecomeWholeMillisecondsHalvesAwayFromZero) {
    const std::vector<std::pair<double, std::int64_t>> cases = {
        {10.0625, 10063}, {20.1875, 20188}, {0.0004, 0}, {-0.0005, -1}, {1.9994, 1999}};
    for (const auto& [seconds, ms] : cases) EXPECT_EQ(MeetingRecorder::ms(seconds), ms) << seconds;
}

TEST_F(MeetingRecorderTest, AStopWaitsForEveryUtteranceInRecognition) {
    const std::string meeting = record();
    transcriber->hold();
    speak(you(), 3);
    ASSERT_TRUE(waitFor([&] { return transcriber->waiting() == 2; }));
    bool done = false;
    recorder->stop([&] { done = true; });
    spin(100);
    EXPECT_FALSE(done);
    EXPECT_EQ(recorder->state().kind, Kind::finishing);
    EXPECT_EQ(row(meeting).state, MeetingState::recording);
    transcriber->release();
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(recorder->state().kind, Kind::idle);
    EXPECT_EQ(timeline(meeting).speech.size(), 3u);
}

// Ten minutes of speech against a recogniser that cannot keep up: memory stays bounded and every
// utterance is written before the stop completes.
TEST_F(MeetingRecorderTest, ABacklogKeepsAtMostTwoMinutesOfSamplesAndLosesNothing) {
    const std::string meeting = record();
    transcriber->hold();
    std::vector<float> loud(16000 * 19), quiet(16000, 0.0f);
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = (i / 20) % 2 == 0 ? 0.3f : -0.3f;
    for (int i = 0; i < 30; ++i) {
        you().append(loud, AudioFormat{16000, 1}, MeetingTime::hostNow());
        you().append(quiet, AudioFormat{16000, 1}, MeetingTime::hostNow());
        you().waitForWrites();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitFor([&] { return transcriber->waiting() == 2; }));
    spin(100);
    EXPECT_LE(recorder->recognition().peakSamplesInMemory(), RecognitionQueue::kMemorySamples);
    EXPECT_GE(recorder->recognition().peakWaiting(), 20u);
    transcriber->release();
    bool done = false;
    recorder->stop([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }, 60000));
    const auto calls = transcriber->seen();
    ASSERT_EQ(calls.size(), 30u);
    for (const auto& call : calls) EXPECT_GE(call.samples, 16000u * 19);
    EXPECT_EQ(timeline(meeting).speech.size(), 30u);
}

TEST(RecognitionQueue, ReadsASpilledUtteranceBackFromItsChannelFile) {
    test::TempFolder folder;
    const auto file = folder / "you.caf";
    {
        ChannelWriter writer(MeetingChannel::you, file, MeetingTime(MeetingTime::hostNow()), {});
        std::vector<float> ramp(32000);
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 1000) / 1000.0f - 0.5f;
        writer.append(ramp, AudioFormat{16000, 1}, MeetingTime::hostNow());
        writer.waitForWrites();
        const auto back = RecognitionQueue::readBack(file, 16000 + 250, 3);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->size(), 3u);
        EXPECT_NEAR((*back)[0], 0.25f - 0.5f, 1e-3);
        EXPECT_NEAR((*back)[2], 0.252f - 0.5f, 1e-3);
        EXPECT_FALSE(RecognitionQueue::readBack(file, 31999, 2));
    }
    EXPECT_FALSE(RecognitionQueue::readBack(folder / "none.caf", 0, 1));
}

// Call-sound tapping.

TEST_F(MeetingRecorderTest, TheTapFindsALateStreamAndGivesUpAfterThirtySearches) {
    parts.tapWatchMs = 60000;
    makeRecorder();
    streamsAt = [](int search) {
        return search >= 4 ? std::set<std::uint32_t>{7} : std::set<std::uint32_t>{};
    };
    record();
    ASSERT_TRUE(waitFor([&] { return !taps.empty(); }));
    EXPECT_EQ(streamSearches, 4);
    EXPECT_EQ(taps[0]->streams, (std::vector<std::uint32_t>{7}));
    EXPECT_EQ(taps[0]->channel, MeetingChannel::others);
    stopAndFinish();
    EXPECT_TRUE(taps[0]->stopped);

    struct Case {
        std::string app;
        std::string shown;
    };
    for (const auto& c : std::vector<Case>{{"org.example.call", "Example Call"},
                                           {"org.example.quiet", "org.example.quiet"}}) {
        streamsAt = {};
        streams.clear();
        streamSearches = 0;
        recorder->setProblem(std::nullopt);
        record(c.app);
        ASSERT_TRUE(waitFor([&] { return recorder->problem().has_value(); }));
        spin(50);
        EXPECT_EQ(streamSearches, 30);
        EXPECT_EQ(recorder->problem(),
                  "The call's sound is not recorded: " + c.shown +
                      " played nothing for a minute. Your microphone and the window still are.");
        stopAndFinish();
    }
}

TEST_F(MeetingRecorderTest, TheWatchTapsAJoiningStreamButNotAnEndedOne) {
    streams = {7};
    record();
    ASSERT_EQ(taps.size(), 1u);
    streams = {7, 9};
    ASSERT_TRUE(waitFor([&] { return taps.size() == 2; }, 2000));
    EXPECT_TRUE(taps[0]->stopped);
    EXPECT_EQ(taps[1]->streams, (std::vector<std::uint32_t>{7, 9}));
    streams = {9};
    liveTap->onEnded();
    const int searches = streamSearches;
    ASSERT_TRUE(waitFor([&] { return streamSearches > searches + 1; }, 2000));
    EXPECT_EQ(taps.size(), 2u);
    EXPECT_FALSE(taps[1]->stopped);
    stopAndFinish();
}

TEST_F(MeetingRecorderTest, TheServersNewsOfAStreamTapsItAtOnce) {
    // Neither the search's retries nor the look for new streams come round during this test.
    parts.tapRetryMs = 60000;
    parts.tapWatchMs = 60000;
    makeRecorder();
    record();
    EXPECT_EQ(streamSearches, 1);
    EXPECT_TRUE(taps.empty());
    streams = {7};
    ASSERT_TRUE(sound.added(7));
    ASSERT_TRUE(waitFor([&] { return taps.size() == 1; }, 2000));
    EXPECT_EQ(taps[0]->streams, (std::vector<std::uint32_t>{7}));

    // The call replaces its stream: the old one ends, the new one is tapped as soon as the server adds it.
    streams.clear();
    liveTap->onEnded();
    spin(20);
    EXPECT_EQ(taps.size(), 1u);
    streams = {9};
    ASSERT_TRUE(sound.added(9));
    ASSERT_TRUE(waitFor([&] { return taps.size() == 2; }, 2000));
    EXPECT_EQ(taps[1]->streams, (std::vector<std::uint32_t>{9}));
    // Another program's stream changes nothing.
    const int searches = streamSearches;
    ASSERT_TRUE(sound.added(12));
    ASSERT_TRUE(waitFor([&] { return streamSearches > searches; }, 2000));
    EXPECT_EQ(taps.size(), 2u);
    stopAndFinish();
    EXPECT_FALSE(sound.added(13)) << "the watch ends with the recording";
}

TEST_F(MeetingRecorderTest, TheCallSoundWarningEndsWithItsMeeting) {
    parts.tapRetryMs = 1;
    makeRecorder();
    record();
    ASSERT_TRUE(waitFor([&] { return recorder->problem().has_value(); }));
    EXPECT_EQ(streamSearches, 30);
    // A stream after the search gave up is still recorded, and the warning goes.
    streams = {7};
    ASSERT_TRUE(sound.added(7));
    ASSERT_TRUE(waitFor([&] { return taps.size() == 1; }, 2000));
    EXPECT_EQ(recorder->problem(), std::nullopt);
    stopAndFinish();

    parts.makeTap = [&] {
        auto tap = makeTap();
        tap->everything = true;
        return tap;
    };
    makeRecorder();
    record();
    ASSERT_TRUE(recorder->problem());
    stopAndFinish();
    EXPECT_EQ(recorder->problem(), std::nullopt) << "gone with the meeting";

    // Another problem told during the meeting stays.
    streams.clear();
    parts.tapRetryMs = 60000;
    makeRecorder();
    record();
    recorder->setProblem("The microphone stopped: unplugged");
    stopAndFinish();
    EXPECT_EQ(recorder->problem(), "The microphone stopped: unplugged");
}

TEST_F(MeetingRecorderTest, TapTroubleIsToldAndTheRecordingGoesOn) {
    struct Case {
        std::function<void()> arrange;
        std::string problem;
        int searches;  // -1: any
    };
    const RecorderParts defaults = parts;
    const std::vector<Case> cases = {
        {[&] { parts.soundServerReachable = [] { return false; }; },
         "This computer records the microphone and the window; recording the call's sound needs a PulseAudio "
         "or "
         "PipeWire sound server.",
         0},
        {[&] {
             parts.makeTap = [&] {
                 auto tap = makeTap();
                 tap->failsWith = "The call's sound could not be tapped.";
                 return tap;
             };
         },
         "The call's sound could not be tapped.", 1},
        {[&] {
             parts.makeTap = [&] {
                 auto tap = makeTap();
                 tap->everything = true;
                 return tap;
             };
         },
         "The call's sound is recorded from everything this computer plays, because the sound server cannot "
         "follow one app.",
         -1},
    };
    for (const auto& c : cases) {
        parts = defaults;
        streams = {7};
        streamSearches = 0;
        c.arrange();
        makeRecorder();
        record();
        spin(100);
        EXPECT_TRUE(recorder->isRecording());
        EXPECT_EQ(recorder->problem(), c.problem);
        if (c.searches >= 0) {
            EXPECT_EQ(streamSearches, c.searches);
        }
        stopAndFinish();
    }
}

TEST_F(MeetingRecorderTest, AStopEndsAPendingTapRetry) {
    parts.tapRetryMs = 30;
    makeRecorder();
    record();
    ASSERT_TRUE(waitFor([&] { return streamSearches >= 2; }));
    stopAndFinish();
    const int searches = streamSearches;
    spin(150);
    EXPECT_EQ(streamSearches, searches);
}

TEST_F(MeetingRecorderTest, TheCallIsTappedAgainWhenTheSoundServerIsBack) {
    bool reachable = true;
    parts.soundServerReachable = [&] { return reachable; };
    parts.tapRetryMs = 60000;
    parts.tapWatchMs = 60000;
    makeRecorder();
    streams = {7};
    record();
    ASSERT_EQ(taps.size(), 1u);

    // The server is killed: the tap and the microphone lose their streams.
    reachable = false;
    streams.clear();
    liveTap->onEnded();
    mics.back()->onFailure("No microphone is available.");
    ASSERT_TRUE(waitFor([&] { return recorder->problem().has_value(); }));
    EXPECT_EQ(recorder->problem(), "The microphone stopped: No microphone is available.");
    spin(1200);
    EXPECT_EQ(taps.size(), 1u);

    // A new server numbers its streams afresh: the call's new stream may carry the old number.
    reachable = true;
    streams = {7};
    ASSERT_TRUE(waitFor([&] { return taps.size() == 2; }, 5000));
    EXPECT_EQ(taps[1]->streams, (std::vector<std::uint32_t>{7}));
    EXPECT_TRUE(taps[0]->stopped);
    mics.back()->onResumed();
    ASSERT_TRUE(waitFor([&] { return !recorder->problem().has_value(); }));
    // News of streams comes from the new server too.
    streams = {7, 8};
    ASSERT_TRUE(sound.added(8));
    ASSERT_TRUE(waitFor([&] { return taps.size() == 3; }, 2000));
    stopAndFinish();

    // Another problem told meanwhile stays when the microphone is back.
    makeRecorder();
    record();
    mics.back()->onFailure("No microphone is available.");
    ASSERT_TRUE(waitFor([&] { return recorder->problem().has_value(); }));
    recorder->setProblem("A frame could not be saved: disk full");
    mics.back()->onResumed();
    spin(50);
    EXPECT_EQ(recorder->problem(), "A frame could not be saved: disk full");
    stopAndFinish();
}

TEST_F(MeetingRecorderTest, AStopEndsTheWaitForTheSoundServer) {
    bool reachable = true;
    parts.soundServerReachable = [&] { return reachable; };
    parts.tapWatchMs = 60000;
    makeRecorder();
    streams = {7};
    record();
    reachable = false;
    liveTap->onEnded();
    spin(50);
    stopAndFinish();
    reachable = true;
    const int searches = streamSearches;
    spin(1500);
    EXPECT_EQ(taps.size(), 1u);
    EXPECT_EQ(streamSearches, searches);
}

// Stop, finish, recovery, retention and edits.

TEST_F(MeetingRecorderTest, StopOutsideARecordingRunsTheCompletionAtOnce) {
    int done = 0;
    recorder->stop([&] { ++done; });
    EXPECT_EQ(done, 1);
    EXPECT_EQ(recorder->state().kind, Kind::idle);

    recorder->start();
    recorder->stop([&] { ++done; });
    EXPECT_EQ(done, 2);
    EXPECT_EQ(recorder->state().kind, Kind::picking);
    EXPECT_EQ(capture().stops, 0);
}

TEST_F(MeetingRecorderTest, TwoStopsFinishOnceAndRunBothCompletionsInOrder) {
    const std::string meeting = record();
    speak(you());
    std::vector<int> done;
    QSignalSpy states(recorder.get(), &MeetingRecorder::stateChanged);
    recorder->stop([&] { done.push_back(1); });
    recorder->stop([&] { done.push_back(2); });
    EXPECT_EQ(recorder->state().kind, Kind::finishing);
    recorder->start();
    EXPECT_EQ(captures.size(), 1u);
    ASSERT_TRUE(waitFor([&] { return done.size() == 2; }));
    EXPECT_EQ(done, (std::vector<int>{1, 2}));
    EXPECT_EQ(states.count(), 2);  // finishing, then idle
    EXPECT_EQ(activitiesEnded, 1);
    recorder->drainFiles();
    spin(20);
    EXPECT_EQ(row(meeting).state, MeetingState::done);
    EXPECT_TRUE(fs::exists(store->audio(meeting) / "you.opus.caf"));
}

TEST_F(MeetingRecorderTest, AnUtteranceOpenAtTheStopIsStored) {
    const std::string meeting = record();
    std::vector<float> loud(16000);
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = (i / 20) % 2 == 0 ? 0.3f : -0.3f;
    you().append(loud, AudioFormat{16000, 1}, MeetingTime::hostNow());
    stopAndFinish();
    EXPECT_EQ(transcriber->calls(), 1);
    const auto speech = timeline(meeting).speech;
    ASSERT_EQ(speech.size(), 1u);
    EXPECT_EQ(speech[0].text, "hello there");
    EXPECT_EQ(row(meeting).state, MeetingState::done);
}

// Meetings a crash left recording: their channel files' headers stand at the last refresh, yet the
// duration and the archives count every frame on the disk. A stored duration longer than the sound stays.
TEST_F(MeetingRecorderTest, RecoveryMeasuresCrashedChannelsByTheirSound) {
    struct Case {
        std::optional<std::int64_t> stored;
        std::optional<double> youSeconds;
        std::optional<double> othersSeconds;
        std::int64_t duration;
    };
    const std::vector<Case> cases = {
        {120000, 150.0, 125.0, 150000},
        {200000, 150.0, 125.0, 200000},
        {120000, std::nullopt, std::nullopt, 120000},
        {std::nullopt, std::nullopt, std::nullopt, 0},
        {std::nullopt, 3.3, std::nullopt, 3300},
    };
    std::vector<std::string> meetings;
    for (const auto& c : cases) {
        const std::string meeting =
            store->createMeeting("org.example.call", std::nullopt, std::chrono::system_clock::now());
        // What the store knows of a crashed meeting's length is where its last row ends.
        if (c.stored)
            store->addSpeech(MeetingChannel::you, std::nullopt, *c.stored - 1000, *c.stored, "last words",
                             meeting);
        const auto audio = store->folder(meeting) / "audio";
        if (c.youSeconds) test::killWhileWriting(audio / "you.caf", *c.youSeconds);
        if (c.othersSeconds) test::killWhileWriting(audio / "others.caf", *c.othersSeconds);
        if (!c.youSeconds && c.stored && *c.stored == 120000) test::writeFile(audio / "you.caf", "not sound");
        meetings.push_back(meeting);
    }
    recorder->recover();
    recorder->drainFiles();
    spin(20);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto found = row(meetings[i]);
        EXPECT_EQ(found.state, MeetingState::done);
        EXPECT_EQ(found.durationMs, cases[i].duration);
        EXPECT_EQ(gaps(meetings[i]), (std::vector<GapReason>{GapReason::crashed}));
        if (cases[i].youSeconds) {
            const auto archive = store->audio(meetings[i]) / "you.opus.caf";
            const auto decoded = AudioArchive::decodedFrames(archive);
            ASSERT_TRUE(decoded);
            EXPECT_GE(*decoded, static_cast<std::int64_t>(*cases[i].youSeconds * 16000) - 1600);
            EXPECT_FALSE(fs::exists(store->audio(meetings[i]) / "you.caf"));
        }
    }
}

// A recording killed mid-meeting: what it wrote stays, and the meeting is finished at the next launch.
TEST_F(MeetingRecorderTest, ACrashLosesNothingThatWasWritten) {
    const std::string meeting =
        store->createMeeting("org.example.call", "Standup", std::chrono::system_clock::now());
    store->addSpeech(MeetingChannel::you, std::nullopt, 1000, 2000, "before the crash", meeting);
    const auto audio = store->folder(meeting) / "audio";
    test::killWhileWriting(audio / "you.caf", 4.0);
    test::killWhileWriting(audio / "others.caf", 3.0);
    recorder->recover();
    recorder->drainFiles();
    spin(20);
    const auto found = row(meeting);
    EXPECT_EQ(found.state, MeetingState::done);
    EXPECT_GE(found.durationMs.value_or(0), 4000);
    for (const char* archive : {"you.opus.caf", "others.opus.caf"}) {
        const auto decoded = AudioArchive::decodedFrames(audio / archive);
        ASSERT_TRUE(decoded) << archive;
        EXPECT_GE(*decoded, 3 * 16000 - 1600);
    }
    const auto speech = timeline(meeting).speech;
    ASSERT_EQ(speech.size(), 1u);
    EXPECT_EQ(speech[0].text, "before the crash");
    EXPECT_EQ(gaps(meeting), (std::vector<GapReason>{GapReason::crashed}));
}

TEST_F(MeetingRecorderTest, LaunchFinishesMeetingsLeftProcessingInOrderThenTidies) {
    const auto now = std::chrono::system_clock::now();
    const std::string first = store->createMeeting("org.example.call", std::nullopt, now);
    const std::string second = store->createMeeting("org.example.call", std::nullopt, now);
    store->setState(MeetingState::processing, first, 1000);
    store->setState(MeetingState::processing, second, 1000);
    const std::string old =
        store->createMeeting("org.example.call", std::nullopt, now - std::chrono::hours(24 * 40));
    store->setState(MeetingState::done, old, 1000);
    test::killWhileWriting(store->folder(old) / "audio" / "you.caf", 1.0);
    settings.keepMeetingAudioFor = RetentionPeriod::oneMonth;
    outcome = MeetingSpeakers::Outcome::noModel();
    QSignalSpy problems(recorder.get(), &MeetingRecorder::problemChanged);

    recorder->recover();
    recorder->drainFiles();
    spin(20);
    EXPECT_EQ(order, (std::vector<std::string>{"speakers " + first, "speakers " + second}));
    EXPECT_EQ(row(first).state, MeetingState::done);
    EXPECT_EQ(row(second).state, MeetingState::done);
    EXPECT_EQ(row(first).durationMs, 1000);
    EXPECT_FALSE(fs::exists(store->audio(old)));
    EXPECT_EQ(problems.count(), 1);
    EXPECT_EQ(recorder->problem(),
              "Meetings tell the other people apart once the speaker model is installed (Models library).");

    recorder->setProblem(std::nullopt);
    record();
    stopAndFinish();
    EXPECT_FALSE(recorder->problem());
}

// A quit while speakers are found: the meeting being worked on is finished, the next one is left
// "processing" for the next launch, and the quit does not wait for it.
TEST_F(MeetingRecorderTest, AQuitLeavesMeetingsNotBegunForTheNextLaunch) {
    const auto now = std::chrono::system_clock::now();
    const std::string first = store->createMeeting("org.example.call", std::nullopt, now);
    const std::string second = store->createMeeting("org.example.call", std::nullopt, now);
    store->setState(MeetingState::processing, first, 1000);
    store->setState(MeetingState::processing, second, 1000);
    std::atomic<bool> finding = false, released = false;
    parts.findSpeakers = [&](const std::string&, MeetingStore&, const std::optional<std::filesystem::path>&) {
        finding = true;
        while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return MeetingSpeakers::Outcome::silent();
    };
    makeRecorder();
    recorder->recover();
    ASSERT_TRUE(waitFor([&] { return finding.load(); }));
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        released = true;
    });
    recorder.reset();
    release.join();
    EXPECT_EQ(row(first).state, MeetingState::done);
    EXPECT_EQ(row(second).state, MeetingState::processing);
}

TEST_F(MeetingRecorderTest, AFailedSpeakerSearchIsToldAndTheMeetingStillEnds) {
    outcome = MeetingSpeakers::Outcome::failed("the diarizer stopped");
    const std::string meeting = record();
    stopAndFinish();
    EXPECT_EQ(recorder->problem(), "Who spoke in the meeting could not be found: the diarizer stopped");
    EXPECT_EQ(row(meeting).state, MeetingState::done);
}

TEST_F(MeetingRecorderTest, EditsChangeTheRevisionAndDeletingTheLiveMeetingIsRefused) {
    const std::string meeting = record();
    const int revision = recorder->revision();
    recorder->rename(meeting, "  Weekly sync ");
    EXPECT_EQ(row(meeting).title, "Weekly sync");
    EXPECT_EQ(recorder->revision(), revision + 1);

    std::optional<std::optional<std::string>> answer;
    recorder->deleteMeeting(meeting, [&](const std::optional<std::string>& error) { answer = error; });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::string("This meeting is still being recorded."));
    EXPECT_EQ(store->meetings().size(), 1u);

    recorder->stop();
    EXPECT_EQ(recorder->state().kind, Kind::finishing);
    answer.reset();
    recorder->deleteMeeting(meeting, [&](const std::optional<std::string>& error) { answer = error; });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::string("This meeting is still being recorded."));

    ASSERT_TRUE(waitFor([&] { return recorder->state().kind == Kind::idle; }));
    recorder->drainFiles();
    spin(20);
    const int settled = recorder->revision();
    answer.reset();
    recorder->deleteMeeting(meeting, [&](const std::optional<std::string>& error) { answer = error; });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_TRUE(store->meetings().empty());
    spin(20);
    EXPECT_EQ(recorder->revision(), settled);
}

}  // namespace
}  // namespace kessa

namespace kessa {
namespace {

TEST(RecorderSources, SettingsOutliveTheirModelAndSpeakerModelsNeedTheirFiles) {
    test::TempFolder folder;
    const KessaHome home(folder.path());
    auto model = std::make_unique<KessaModel>(home, Settings{}, std::vector<Mode>{});
    model->update([](Settings& settings) { settings.meetingLanguage = "de"; });
    const auto settings = settingsSource(*model);
    EXPECT_EQ(settings().meetingLanguage, "de");
    model.reset();
    EXPECT_EQ(settings().meetingLanguage, "auto");

    const auto models = speakerModelsSource(LocalModels(home, "unused/repo"), home);
    EXPECT_EQ(models(), std::nullopt);
}

}  // namespace
}  // namespace kessa
