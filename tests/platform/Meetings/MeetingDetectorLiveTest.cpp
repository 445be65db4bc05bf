// The meeting detector on the session's sound server: a call app's capture stream prompts at the next
// check, and with "auto" the window picker opens. The call app here is parecord (its binary pacat), named in
// a table of the test's own.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProcess>

#include "Kessa/Meetings/DesktopRecorderParts.h"
#include "Kessa/Meetings/FrameReader.h"
#include "Kessa/Meetings/MeetingDetector.h"
#include "Kessa/Meetings/MeetingRecorder.h"
#include "platform/Dictation/SoundSession.h"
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

}  // namespace
}  // namespace kessa
