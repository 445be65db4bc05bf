// The meeting detector over a fake list of capture streams, with its checks run by hand, and the
// record prompt on the offscreen platform.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "Kessa/Meetings/MeetingDetector.h"
#include "KessaCore/Meetings/Timeline/ScreenLineText.h"
#include "app/AppTestSupport.h"
#include "app/Meetings/RecorderFakes.h"

namespace kessa {
namespace {
using Kind = MeetingRecorder::State::Kind;

class MeetingDetectorTest : public test::RecorderTest {
  protected:
    void SetUp() override {
        test::RecorderTest::SetUp();
        settings.meetingDetection = MeetingDetection::notify;
        detector = std::make_unique<MeetingDetector>(
            *recorder, [this] { return settings; }, [this] { return capturing; });
    }
    void TearDown() override {
        detector.reset();
        test::RecorderTest::TearDown();
    }
    QString shown() {
        auto* panel = detector->prompt().panel();
        return panel ? panel->title()->text() : QString();
    }

    std::optional<std::vector<std::string>> capturing = std::vector<std::string>{};
    // Before the detector, which may hold a watch of it and count its checks here.
    FakeSoundServer sound;
    int checks = 0;
    std::unique_ptr<MeetingDetector> detector;
};

TEST_F(MeetingDetectorTest, ACallPromptsOnceAndItsEndHidesThePrompt) {
    detector->check();
    EXPECT_FALSE(detector->prompt().isShown());

    capturing = std::vector<std::string>{"org.gnome.Settings", "zoom"};
    detector->check();
    EXPECT_EQ(shown(), "Zoom is in a call");
    detector->prompt().hide();
    detector->check();
    EXPECT_FALSE(detector->prompt().isShown());  // the same call prompts once

    capturing = std::vector<std::string>{};
    detector->check();
    EXPECT_TRUE(detector->inCall().empty());
    capturing = std::vector<std::string>{"zoom"};
    detector->check();
    EXPECT_EQ(shown(), "Zoom is in a call");
    capturing = std::vector<std::string>{};
    detector->check();
    EXPECT_FALSE(detector->prompt().isShown());
    EXPECT_EQ(recorder->state().kind, Kind::idle);
}

TEST_F(MeetingDetectorTest, RecordStartsTheRecorderAndNotNowOnlyHides) {
    capturing = std::vector<std::string>{"zoom"};
    detector->check();
    ASSERT_TRUE(detector->prompt().isShown());
    detector->prompt().panel()->dismissButton()->click();
    EXPECT_FALSE(detector->prompt().isShown());
    EXPECT_EQ(recorder->state().kind, Kind::idle);

    capturing = std::vector<std::string>{};
    detector->check();
    capturing = std::vector<std::string>{"zoom"};
    detector->check();
    detector->prompt().panel()->recordButton()->click();
    EXPECT_FALSE(detector->prompt().isShown());
    EXPECT_EQ(recorder->state().kind, Kind::picking);
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(capture().picks, 1);
}

TEST_F(MeetingDetectorTest, AutoStartsTheRecorderForTheFirstOfTwoCalls) {
    settings.meetingDetection = MeetingDetection::autoRecord;
    capturing = std::vector<std::string>{"teams-for-linux", "zoom"};
    detector->check();
    EXPECT_FALSE(detector->prompt().isShown());
    EXPECT_EQ(recorder->state().kind, Kind::picking);
    EXPECT_EQ(captures.size(), 1u);
    EXPECT_EQ(detector->inCall(), (std::set<std::string>{"zoom", "teams"}));
}

TEST_F(MeetingDetectorTest, TwoCallsAtOneCheckLeaveTheLaterRowsPrompt) {
    capturing = std::vector<std::string>{"teams-for-linux", "zoom"};
    detector->check();
    EXPECT_EQ(shown(), "Microsoft Teams is in a call");
}

TEST_F(MeetingDetectorTest, ACallThatBeginsWhileRecordingNeverPrompts) {
    record();
    capturing = std::vector<std::string>{"zoom"};
    detector->check();
    EXPECT_FALSE(detector->prompt().isShown());
    stopAndFinish();
    detector->check();
    EXPECT_FALSE(detector->prompt().isShown());
}

TEST_F(MeetingDetectorTest, OffForgetsTheCallSoNotifyPromptsAgain) {
    capturing = std::vector<std::string>{"zoom"};
    detector->check();
    ASSERT_TRUE(detector->prompt().isShown());
    settings.meetingDetection = MeetingDetection::off;
    detector->check();
    EXPECT_FALSE(detector->prompt().isShown());
    EXPECT_TRUE(detector->inCall().empty());
    settings.meetingDetection = MeetingDetection::notify;
    detector->check();
    EXPECT_EQ(shown(), "Zoom is in a call");
}

TEST_F(MeetingDetectorTest, LetterCaseMattersAndNoSoundServerMeansNoCheck) {
    capturing = std::vector<std::string>{"ZOOM"};
    detector->check();
    EXPECT_FALSE(detector->prompt().isShown());
    EXPECT_TRUE(detector->inCall().empty());

    capturing = std::vector<std::string>{"zoom"};
    detector->check();
    capturing = std::nullopt;
    detector->check();
    EXPECT_TRUE(detector->prompt().isShown());
    EXPECT_EQ(detector->inCall(), (std::set<std::string>{"zoom"}));
}

TEST_F(MeetingDetectorTest, ThePromptHidesByItself) {
    detector->prompt().hideAfterMs = 30;
    capturing = std::vector<std::string>{"zoom"};
    detector->check();
    ASSERT_TRUE(detector->prompt().isShown());
    EXPECT_TRUE(test::waitFor([&] { return !detector->prompt().isShown(); }, 2000));
}

// Started as the program starts it: checks follow the server's events, a burst of them makes one
// check, and while the server is lost the detector looks every kCheckMs until it can watch again.
TEST_F(MeetingDetectorTest, WatchedItChecksAfterChangesAndRetriesWhileTheServerIsLost) {
    detector = std::make_unique<MeetingDetector>(
        *recorder, [this] { return settings; },
        [this] {
            ++checks;
            return capturing;
        },
        MeetingDetector::apps(),
        [this](SoundServer::CaptureChanged changed, SoundServer::Lost lost) {
            return sound.watchCapture(std::move(changed), std::move(lost));
        });
    detector->start();
    ASSERT_TRUE(detector->isWatching());
    ASSERT_TRUE(test::waitFor([&] { return checks == 1; }, 5000));

    capturing = std::vector<std::string>{"zoom"};
    sound.captureChanged();
    sound.captureChanged();
    ASSERT_TRUE(test::waitFor([&] { return shown() == "Zoom is in a call"; }, 5000));
    EXPECT_EQ(checks, 2);

    sound.loseCapture();
    EXPECT_FALSE(sound.captureChanged()) << "a lost watch hears nothing more";
    ASSERT_TRUE(test::waitFor([&] { return !detector->isWatching(); }, 5000));
    ASSERT_TRUE(test::waitFor([&] { return detector->isWatching(); }, 4 * MeetingDetector::kCheckMs));
    EXPECT_TRUE(test::waitFor([&] { return checks == 3; }, 5000));
}

TEST(MeetingDetectorApps, PrefixesMatchCaseSensitivelyRowByRow) {
    const struct {
        const char* id;
        std::optional<std::string> prefix;
    } cases[] = {
        {"zoom", "zoom"},
        {"zoomus", "zoom"},
        {"Zoom", std::nullopt},
        {"ZOOM", std::nullopt},
        {"webex", "webex"},
        {"ciscocollabhost", "ciscocollabhost"},
        {"teams-for-linux", "teams"},
        {"skypeforlinux", "skypeforlinux"},
        {"firefox-esr", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto row = MeetingDetector::app(c.id);
        EXPECT_EQ(row ? std::optional(row->prefix) : std::nullopt, c.prefix);
    }
    // The two Webex rows are entries of their own with one name.
    const auto& apps = MeetingDetector::apps();
    EXPECT_EQ(std::count_if(apps.begin(), apps.end(), [](const CallApp& app) { return app.name == "Webex"; }),
              2);
    EXPECT_EQ(MeetingDetector::app("ciscocollabhost")->name, "Webex");
}

// The recorder keys a meeting by the id the detector knows the call application by: a row of
// interface labels under any other id is never used.
TEST(MeetingDetectorApps, EveryApplicationWithInterfaceLabelsIsAKnownCallApplication) {
    for (const auto& [prefix, texts] : AppChrome::labels()) {
        SCOPED_TRACE(prefix);
        const auto row = MeetingDetector::app(prefix);
        ASSERT_TRUE(row) << "no call application has this id";
        EXPECT_EQ(row->prefix, prefix);
        EXPECT_FALSE(AppChrome::labels(row->prefix).empty());
    }
}

TEST(MeetingDetectorApps, ATableOfTheCallersOwnIsUsed) {
    std::vector<CallApp> table = MeetingDetector::apps();
    table.push_back({"fakecall", "Fake Call"});
    EXPECT_EQ(MeetingDetector::app("fakecall", table), (CallApp{"fakecall", "Fake Call"}));
    EXPECT_FALSE(MeetingDetector::app("fakecall"));
}

TEST(MeetingPromptView, EveryCallersNameAndTheInvitationFitWholeAndStayTogether) {
    for (const CallApp& app : MeetingDetector::apps()) {
        SCOPED_TRACE(app.name);
        MeetingPromptView view(QString::fromStdString(app.name), {}, {});
        test::layOut(view);
        EXPECT_EQ(view.height(), 64);
        EXPECT_GE(view.width(), 360);
        for (QWidget* part : std::initializer_list<QWidget*>{view.title(), view.subtitle(), view.dismissButton(),
                                                             view.recordButton()}) {
            EXPECT_GE(part->width(), part->sizeHint().width()) << "cut: " << part->objectName().toStdString();
            // Inside the capsule's straight part: 4 of margin and 16 of padding on each side.
            EXPECT_GE(part->geometry().left(), 20);
            EXPECT_LE(part->geometry().right(), view.width() - 20);
        }
        EXPECT_EQ(view.subtitle()->text(), "Record this meeting? Let the others know.");
        const int apart = view.subtitle()->geometry().top() - view.title()->geometry().bottom() - 1;
        EXPECT_LE(apart, 2) << "the two lines drift apart";
        EXPECT_GE(view.recordButton()->geometry().left(), view.subtitle()->geometry().right() + 8);
    }
}

TEST(MeetingPromptView, DrawsTheDotTheTextsAndTheButtons) {
    MeetingPromptView view("Zoom", {}, {});
    test::layOut(view);
    EXPECT_EQ(view.height(), 64);
    const QImage image = test::shot(view);
    // The capsule fills the view within its 4 px margin; the red dot sits at its left end.
    EXPECT_LT(qAlpha(image.pixel(1, 32)), 8);
    EXPECT_GT(qAlpha(image.pixel(10, 32)), 200);
    bool red = false;
    for (int x = 16; x < 40 && !red; ++x) {
        const QColor pixel = image.pixelColor(x, 32);
        red = pixel.red() > 200 && pixel.green() < 120;
    }
    EXPECT_TRUE(red);
    EXPECT_EQ(view.recordButton()->text(), "Record");
    EXPECT_EQ(view.dismissButton()->text(), "Not now");
    EXPECT_GT(view.recordButton()->geometry().left(), view.dismissButton()->geometry().right());
    test::savePicture(view, "meeting-prompt");
}

}  // namespace
}  // namespace kessa
