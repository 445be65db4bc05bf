// The meeting detector on the session's sound server: a call app's capture stream prompts at the next
// check, and with "auto" the window picker opens; and, on a server of the test's own, the detector as the
// program runs it, which checks only when the server tells of a change. The call app here is parecord (its
// binary pacat), named in a table of the test's own.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProcess>

#include "Kessa/Meetings/DesktopRecorderParts.h"
#include "Kessa/Meetings/FrameReader.h"
#include "Kessa/Meetings/MeetingDetector.h"
#include "Kessa/Meetings/MeetingRecorder.h"
#include "platform/Dictation/SoundSession.h"
#include "support/PrivateSoundServer.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

using namespace std::chrono_literals;

class MeetingDetectorLive : public ::testing::Test {
  protected:
    void SetUp() override {
        test::enterSoundSession();
        store = std::make_unique<MeetingStore>(KessaHome(folder.path()), false, true);
        windows = makeX11WindowSystem();
        web = makeAtspiWebTree();
        parts = desktopRecorderParts({*windows, picker, SoundServer::system(), *web, names, *reader});
        recorder = std::make_unique<MeetingRecorder>(
            *store, nullptr, [this] { return settings; }, [] { return std::nullopt; }, parts);
        detector = std::make_unique<MeetingDetector>(
            *recorder, [this] { return settings; }, [] { return capturingApps(SoundServer::system()); },
            std::vector<CallApp>{{"pacat", "Recorder Call"}});
    }
    void TearDown() override {
        if (call.state() != QProcess::NotRunning) {
            call.kill();
            call.waitForFinished(3000);
        }
        detector.reset();
        recorder.reset();
    }
    // A capture stream from the default source, as a call app holds one.
    void beginCall() {
        call.start("parecord", {"--raw", "/dev/null"});
        ASSERT_TRUE(call.waitForStarted(5000));
        std::vector<std::string> seen;
        ASSERT_TRUE(test::runUntil(
            [&] {
                const auto apps = capturingApps(SoundServer::system());
                if (apps) seen = *apps;
                return apps && std::find(apps->begin(), apps->end(), "pacat") != apps->end();
            },
            10s))
            << testing::PrintToString(seen);
    }

    test::TempFolder folder;
    std::unique_ptr<MeetingStore> store;
    std::unique_ptr<WindowSystem> windows;
    FakeWindowPicker picker;
    std::unique_ptr<WebTree> web;
    FakeAppNames names;
    std::unique_ptr<FrameReader> reader = std::make_unique<FakeFrameReader>();
    Settings settings;
    RecorderParts parts;
    std::unique_ptr<MeetingRecorder> recorder;
    std::unique_ptr<MeetingDetector> detector;
    QProcess call;
};

TEST_F(MeetingDetectorLive, ACaptureStreamOfACallAppPromptsAndAutoOpensThePicker) {
    settings.meetingDetection = MeetingDetection::notify;
    detector->check();
    EXPECT_FALSE(detector->prompt().isShown());
    beginCall();
    detector->check();
    ASSERT_TRUE(detector->prompt().isShown());
    EXPECT_EQ(detector->prompt().panel()->title()->text(), "Recorder Call is in a call");
    EXPECT_TRUE(detector->prompt().panel()->isVisible());
    call.kill();
    call.waitForFinished(3000);
    ASSERT_TRUE(test::runUntil(
        [&] {
            detector->check();
            return !detector->prompt().isShown();
        },
        10s));

    settings.meetingDetection = MeetingDetection::autoRecord;
    beginCall();
    detector->check();
    EXPECT_FALSE(detector->prompt().isShown());
    EXPECT_EQ(recorder->state().kind, MeetingRecorder::State::Kind::picking);
    EXPECT_EQ(picker.shown, 1);
}

// Started as the program starts it. Nothing else records from this server, so every check the
// detector makes came from an event of its own streams, or from the retries while the server is gone.
class WatchingDetectorTest : public MeetingDetectorLive {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sound.running()) << sound.log();
        // Entered first: entering the session sets its own server's address.
        test::enterSoundSession();
        if (const char* server = std::getenv("PULSE_SERVER")) sessionServer = server;
        ::setenv("PULSE_SERVER", sound.address().c_str(), 1);
        MeetingDetectorLive::SetUp();
        detector = std::make_unique<MeetingDetector>(
            *recorder, [this] { return settings; },
            [this] {
                ++checks;
                return capturingApps(SoundServer::system());
            },
            std::vector<CallApp>{{"pacat", "Recorder Call"}},
            [](SoundServer::CaptureChanged changed, SoundServer::Lost lost) {
                return SoundServer::system().watchCapture(std::move(changed), std::move(lost));
            });
        detector->prompt().hideAfterMs = 10 * 60 * 1000;
        settings.meetingDetection = MeetingDetection::notify;
    }
    void TearDown() override {
        MeetingDetectorLive::TearDown();
        if (sessionServer)
            ::setenv("PULSE_SERVER", sessionServer->c_str(), 1);
        else
            ::unsetenv("PULSE_SERVER");
    }
    bool inCall() { return detector->inCall().contains("pacat"); }
    void record() {
        if (call.state() != QProcess::NotRunning) call.waitForFinished(5000);
        call.start("parecord", {"--raw", "/dev/null"});
        ASSERT_TRUE(call.waitForStarted(5000));
    }

    test::PrivateSoundServer sound;
    std::optional<std::string> sessionServer;
    int checks = 0;
};

TEST_F(WatchingDetectorTest, ACallIsSeenToBeginAndEndWithNoChecksInBetween) {
    detector->start();
    ASSERT_TRUE(detector->isWatching());
    ASSERT_TRUE(test::runUntil([&] { return checks > 0; }, 10s));
    // Two of the old periods with nothing recording: no check at all.
    test::runFor(std::chrono::milliseconds(2 * MeetingDetector::kCheckMs + 500));
    EXPECT_EQ(checks, 1);

    record();
    ASSERT_TRUE(test::runUntil([&] { return inCall(); }, 20s));
    ASSERT_TRUE(detector->prompt().isShown());
    EXPECT_EQ(detector->prompt().panel()->title()->text(), "Recorder Call is in a call");
    call.kill();
    call.waitForFinished(5000);
    ASSERT_TRUE(test::runUntil([&] { return !inCall(); }, 20s));
    EXPECT_FALSE(detector->prompt().isShown());
}

TEST_F(WatchingDetectorTest, AfterTheServerRestartsACallIsSeenAgain) {
    detector->start();
    ASSERT_TRUE(detector->isWatching());
    sound.kill();
    ASSERT_TRUE(test::runUntil([&] { return !detector->isWatching(); }, 10s));
    ASSERT_TRUE(sound.start()) << sound.log();
    ASSERT_TRUE(test::runUntil([&] { return detector->isWatching(); }, 30s));
    record();
    ASSERT_TRUE(test::runUntil([&] { return inCall(); }, 20s));
    EXPECT_TRUE(detector->prompt().isShown());
}

}  // namespace
}  // namespace kessa
