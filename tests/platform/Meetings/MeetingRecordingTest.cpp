// A meeting recorded end to end on the desktop session: the stand-in call window picked and read,
// speech on the virtual microphone and on the call's own stream, then the stop, the finish and the
// archives. Recognition is a stand-in that names each utterance by its channel's order.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <atomic>
#include <chrono>
#include <csignal>

#include "Kessa/Meetings/DesktopRecorderParts.h"
#include "Kessa/Meetings/FrameReader.h"
#include "Kessa/Meetings/FrameStage.h"
#include "Kessa/Meetings/MeetingRecorder.h"
#include "Kessa/Meetings/MeetingView.h"
#include "Kessa/Meetings/MeetingViewModel.h"
#include "Kessa/Meetings/MeetingWindows.h"
#include "Kessa/Platform/FakeReducedMotion.h"
#include "platform/Dictation/SoundSession.h"
#include "platform/Meetings/FakeCallProcess.h"
#include "support/BuildPaths.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Answers each utterance with a text of its own, so no row reads as an echo of another.
class CountingTranscriber : public Transcriber {
  public:
    std::string modelID() const override { return "counting"; }
    Transcript transcribe(const std::vector<float>& samples, const std::optional<std::string>&,
                          const TermsSupplier&) override {
        return {"utterance " + std::to_string(++count_) + " of " + std::to_string(samples.size()), 0.9, {}};
    }

  private:
    std::atomic<int> count_ = 0;
};

// The stand-in call window on the session, its sound from a player of the test's own, and a recorder
// on a fresh data folder.
class MeetingRecording : public ::testing::Test {
  protected:
    MeetingRecording() {
        if (window && window->appID) names.names[*window->appID] = "Fake Call";
        // The call's sound comes from a player of the test's own, not from the window's process.
        parts.streamsOf = [this](const std::string&, std::optional<std::int32_t>) {
            std::set<std::uint32_t> streams;
            for (const auto& process : AudioProcess::of("none", others.pid()))
                if (process.sinkInput) streams.insert(process.object);
            return streams;
        };
        recorder = std::make_unique<MeetingRecorder>(
            *store, std::make_shared<CountingTranscriber>(), [] { return Settings{}; },
            [] { return std::nullopt; }, parts);
    }

    // Starts recording the call; the meeting's id.
    std::string record() {
        recorder->start();
        EXPECT_EQ(picker.shown, 1);
        EXPECT_TRUE(picker.pick(call.window()));
        EXPECT_TRUE(test::runUntil([&] { return recorder->isRecording(); }, 10s));
        return recorder->state().meeting;
    }

    // The session's addresses go into the environment before any member reaches the desktop.
    const bool entered = (test::enterSoundSession(), true);
    test::TempFolder folder;
    std::unique_ptr<MeetingStore> store =
        std::make_unique<MeetingStore>(KessaHome(folder.path()), false, true);
    test::FakeCallProcess call{60000};
    std::unique_ptr<WindowSystem> windows = makeX11WindowSystem({}, 1.0);
    FakeWindowPicker picker;
    std::unique_ptr<WebTree> web = makeAtspiWebTree();
    FakeAppNames names;
    std::optional<ClientWindow> window = windows->window(call.window());
    std::unique_ptr<FrameReader> reader = makeTesseractFrameReader();
    RecorderParts parts =
        desktopRecorderParts({*windows, picker, SoundServer::system(), *web, names, *reader});
    test::Feeder microphone{"vmic", 16000};
    test::Feeder others{"speakers", 16000};
    std::unique_ptr<MeetingRecorder> recorder;
};

TEST_F(MeetingRecording, ARecordedCallEndsDoneWithBothChannelsFramesSeenLinesAndArchives) {
    ASSERT_TRUE(window && window->appID);
    const std::string meeting = record();

    microphone.queue(test::speech("The budget review moves to Thursday morning.").samples);
    test::runFor(4s);
    others.queue(test::speech("We will send the slides before the call.").samples);
    ASSERT_TRUE(test::runUntil([&] { return microphone.queueEmpty() && others.queueEmpty(); }, 30s));
    test::runFor(3s);

    bool stopped = false;
    recorder->stop([&] { stopped = true; });
    ASSERT_TRUE(test::runUntil([&] { return stopped; }, 30s));
    recorder->drainFiles();
    test::runFor(200ms);

    const auto rows = store->meetings();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, MeetingState::done);
    EXPECT_EQ(rows[0].app, *window->appID);
    EXPECT_EQ(rows[0].title, "Fake Call");
    EXPECT_GE(rows[0].durationMs.value_or(0), 8000);

    const auto timeline = store->timeline(meeting);
    int you = 0, theirs = 0;
    for (const auto& row : timeline.speech) (row.channel == MeetingChannel::you ? you : theirs) += 1;
    EXPECT_GE(you, 1);
    EXPECT_GE(theirs, 1);

    ASSERT_FALSE(timeline.frames.empty());
    EXPECT_FALSE(
        MeetingViewModel::decode(store->picture(timeline.frames[0].id, meeting), std::nullopt).isNull());
    std::vector<std::string> expected;
    for (const auto& line : call.lines()) expected.push_back(line.text.toStdString());
    const auto seen = store->lines(timeline.frames[0].startMs, meeting);
    for (const auto& line : expected)
        EXPECT_NE(std::find(seen.begin(), seen.end(), line), seen.end()) << line;

    const fs::path audio = store->audio(meeting);
    for (const char* channel : {"you", "others"}) {
        EXPECT_TRUE(fs::exists(audio / (std::string(channel) + ".opus.caf"))) << channel;
        EXPECT_FALSE(fs::exists(audio / (std::string(channel) + ".caf"))) << channel;
        EXPECT_TRUE(fs::exists(audio / (std::string(channel) + ".marks.json"))) << channel;
    }
}

TEST_F(MeetingRecording, AFullDiskIsToldOnceEndsTheMeetingAndItIsRecoveredAndSearchableOnceFreed) {
    ASSERT_TRUE(window && window->appID);
    std::vector<std::string> told;
    QObject::connect(recorder.get(), &AbstractMeetingRecorder::problemChanged, [&] {
        if (recorder->problem() && recorder->problem()->find("could not be saved") != std::string::npos)
            told.push_back(*recorder->problem());
    });
    const std::string meeting = record();
    microphone.queue(test::speech("The budget review moves to Thursday morning.").samples);
    ASSERT_TRUE(test::runUntil([&] { return !store->timeline(meeting).speech.empty(); }, 60s));

    // The disk fills up: from here no file of this process grows much past the sound file's size.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = before;
    full.rlim_cur = fs::file_size(store->audio(meeting) / "you.caf") + 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    const bool ended = test::runUntil(
        [&] { return recorder->state().kind == AbstractMeetingRecorder::State::Kind::idle; }, 60s);
    recorder->drainFiles();
    test::runFor(500ms);
    // Space is freed.
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldSignal);

    ASSERT_TRUE(ended) << "the meeting went on without its sound";
    ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
    EXPECT_EQ(told[0].rfind("The meeting's sound could not be saved: ", 0), 0u) << told[0];

    // The next start recovers it, and what was said before the disk filled is found.
    recorder.reset();
    store = std::make_unique<MeetingStore>(KessaHome(folder.path()), false, true);
    store->recover();
    const auto rows = store->meetings();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].state, MeetingState::recording);
    EXPECT_FALSE(store->search("utterance", meeting, 10).empty());
    store->checkIntegrity();
}

TEST(MeetingLiveWindow, TheLiveWindowShowsTheNewestFrameWhileRecording) {
    test::enterSoundSession();
    test::TempFolder folder;
    MeetingStore store(KessaHome(folder.path()), false, true);
    test::FakeCallProcess call(60000);
    auto windows = makeX11WindowSystem({}, 1.0);
    FakeWindowPicker picker;
    auto web = makeAtspiWebTree();
    FakeAppNames names;
    const auto window = windows->window(call.window());
    ASSERT_TRUE(window && window->appID);
    names.names[*window->appID] = "Fake Call";
    auto reader = makeTesseractFrameReader();
    RecorderParts parts =
        desktopRecorderParts({*windows, picker, SoundServer::system(), *web, names, *reader});
    MeetingRecorder recorder(
        store, std::make_shared<CountingTranscriber>(), [] { return Settings{}; },
        [] { return std::nullopt; }, parts);
    FakeReducedMotion motion{true};
    MeetingWindows meetingWindows(KessaHome(folder.path()), recorder, folder / "windows.json", motion);
    recorder.openMeeting = [&](const std::string& meeting) { meetingWindows.show(meeting); };

    recorder.start();
    ASSERT_TRUE(picker.pick(call.window()));
    ASSERT_TRUE(test::runUntil([&] { return recorder.isRecording(); }, 10s));
    MeetingWindow* shown = meetingWindows.window(recorder.state().meeting);
    ASSERT_TRUE(shown);
    shown->resize(1100, 700);
    FrameStage& stage = shown->view().stage();
    // Frames are stored every 2 s but their ends only every 10 s: the picture must not wait for either.
    ASSERT_TRUE(test::runUntil([&] { return !stage.placeholder(); }, 20s))
        << "still " << stage.placeholder()->text.toStdString();
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_TRUE(shown->model().following());
    // It stays up as the live end moves on.
    test::runFor(3s);
    EXPECT_FALSE(stage.placeholder());
    const QImage picture = shown->grab().toImage();
    QDir().mkpath(kessa::test::paths::desktopPictures);
    picture.save(QString(kessa::test::paths::desktopPictures) + QStringLiteral("/meeting-live-window.png"));
    // The call's window is white with black lines; the meeting window's ground is dark.
    const QRect area = stage.pictureRect().toAlignedRect().translated(stage.mapTo(shown, QPoint(0, 0)));
    ASSERT_FALSE(area.isEmpty());
    int light = 0, all = 0;
    for (int y = area.top(); y < area.bottom(); y += 4)
        for (int x = area.left(); x < area.right(); x += 4, ++all)
            if (QColor(picture.pixel(x, y)).lightness() > 200) ++light;
    EXPECT_GT(light, all / 2);

    bool stopped = false;
    recorder.stop([&] { stopped = true; });
    ASSERT_TRUE(test::runUntil([&] { return stopped; }, 30s));
    recorder.drainFiles();
}

}  // namespace
}  // namespace kessa
