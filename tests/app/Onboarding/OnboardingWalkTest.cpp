#include <QAccessible>
#include <QKeyEvent>
#include <QMenu>
#include <fstream>

#include "Kessa/Design/PillButton.h"
#include "Kessa/Windows/ShortcutRecorder.h"
#include "app/Onboarding/OnboardingFixture.h"
#include "support/CutText.h"
#include "support/ModelFolders.h"

namespace kessa {
namespace {

using test::OnboardingFixture;

class OnboardingWalk : public OnboardingFixture {
  protected:
    std::string intro() { return texts(view().leadingBox()); }
    std::string panel() { return texts(view().trailingBox()); }
    std::string under() { return texts(view().underArea()); }
    bool has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
    void picture(const QString& name) { test::savePicture(*controller->window(), "onboarding-" + name); }
};

TEST_F(OnboardingWalk, WalksFromWelcomeToTheEndWithTheKeysAndTheButtons) {
    struct Step {
        OnboardingStep step;
        const char* label;
        const char* title;
        const char* primary;
    };
    const std::vector<Step> steps{
        {OnboardingStep::permissions, "02 · PERMISSIONS", "Two permissions", "Continue"},
        {OnboardingStep::microphone, "03 · MICROPHONE", "Say a few words", "Continue"},
        {OnboardingStep::holdKey, "04 · YOUR KEY", "Hold a key to talk", "Continue"},
        {OnboardingStep::models, "05 · MODELS", "The models", "Continue"},
        {OnboardingStep::meetings, "06 · MEETINGS", "Rewind any meeting", "Continue"},
        {OnboardingStep::practice, "07 · TRY IT", "Say a sentence", "Start using Kessa"},
    };
    OnboardingModel& onboarding = open(OnboardingStep::welcome);
    EXPECT_EQ(view().primaryButton()->text(), "Get started");
    EXPECT_FALSE(view().backButton()->isEnabled());
    EXPECT_EQ(view().stepTrack()->accessibleName(), "Step 1 of 7");
    press(Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(onboarding.flow().step, OnboardingStep::welcome);
    picture("welcome");
    press(Qt::Key_Return);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.title);
        ASSERT_EQ(onboarding.flow().step, step.step);
        EXPECT_TRUE(has(intro(), step.label));
        EXPECT_TRUE(has(intro(), step.title));
        EXPECT_EQ(view().primaryButton()->text().toStdString(), step.primary);
        EXPECT_EQ(view().stepTrack()->accessibleName().toStdString(),
                  "Step " + std::to_string(static_cast<int>(step.step)) + " of 7");
        EXPECT_TRUE(view().backButton()->isEnabled());
        picture(QString::number(static_cast<int>(step.step)));
        test::expectNoCutText(controller->window(), QString::fromLatin1(step.title));
        if (step.step == OnboardingStep::practice) break;
        press(Qt::Key_Return);
    }
    press(Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(onboarding.flow().step, OnboardingStep::meetings);
    press(Qt::Key_Enter);
    QTest::mouseClick(view().primaryButton(), Qt::LeftButton);
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_TRUE(stored().onboardingCompleted);
}

TEST_F(OnboardingWalk, TheMeetingStagesGrowTheirBoxAndTheLastStepsNoteKeepsClearOfTheTrack) {
    open(OnboardingStep::meetings);
    // The three stages are longer than the box is tall: the box grows, no line is lost.
    test::expectNoCutText(controller->window(), "meetings step");
    EXPECT_GE(view().trailingBox()->height(),
              view().trailingBox()->heightForWidth(view().trailingBox()->width()));
    // The left box grows with the right one: the two brackets stay mirror images.
    EXPECT_GT(view().trailingFrame().height(), OnboardingStage::kBoxHeight);
    EXPECT_EQ(view().leadingFrame().top(), view().trailingFrame().top());
    EXPECT_EQ(view().leadingFrame().bottom(), view().trailingFrame().bottom());

    permissions->accessibilityState = PermissionState::notAsked;
    engines = Engines::Status::installing("Copying", 0.5);
    OnboardingModel& onboarding = *controller->onboarding();
    onboarding.next();
    ASSERT_EQ(onboarding.flow().step, OnboardingStep::practice);
    onboarding.refresh();
    QApplication::processEvents();
    ASSERT_FALSE(view().waitingText().isEmpty());
    QWidget* note = view().findChild<QWidget*>("waiting");
    ASSERT_NE(note, nullptr);
    const QRect noteBox(note->mapTo(&view(), QPoint()), note->size());
    const QRect trackBox(view().stepTrack()->mapTo(&view(), QPoint()), view().stepTrack()->size());
    EXPECT_FALSE(noteBox.intersects(trackBox)) << "the blocker note runs over the step track";
    const QRect buttonBox(view().primaryButton()->mapTo(&view(), QPoint()), view().primaryButton()->size());
    EXPECT_FALSE(noteBox.intersects(buttonBox));
    test::expectNoCutText(controller->window(), "practice step waiting");
    picture("practice-waiting");
}

TEST_F(OnboardingWalk, EachBlockerHoldsTheButtonAndSaysWhatItWaitsFor) {
    permissions->microphoneState = PermissionState::notAsked;
    permissions->accessibilityState = PermissionState::notAsked;
    OnboardingModel& onboarding = open(OnboardingStep::permissions);
    EXPECT_EQ(view().waitingText(), "Allow the microphone to continue");
    EXPECT_FALSE(view().primaryButton()->isEnabled());
    press(Qt::Key_Return);
    EXPECT_EQ(onboarding.flow().step, OnboardingStep::permissions);
    EXPECT_TRUE(has(panel(), "NOT YET"));
    EXPECT_TRUE(has(panel(), "No microphone is connected. Plug one in, then check again."));
    EXPECT_NE(button(view().trailingBox(), "Check again"), nullptr);
    EXPECT_FALSE(static_cast<PillButton*>(button(view().trailingBox(), "Allow"))->style().prominent);
    picture("permissions-missing");

    permissions->microphoneState = PermissionState::denied;
    onboarding.refresh();
    EXPECT_TRUE(has(panel(), "TURNED OFF"));
    EXPECT_TRUE(has(panel(), "The sound server refused Kessa. Open its settings to allow it."));
    EXPECT_NE(button(view().trailingBox(), "Open Settings"), nullptr);
    picture("permissions-denied");

    permissions->microphoneState = PermissionState::unavailable;
    permissions->accessibilityState = PermissionState::unavailable;
    onboarding.refresh();
    EXPECT_TRUE(has(panel(), "NOT RUNNING"));
    EXPECT_TRUE(has(panel(), "No sound server answers. Start PulseAudio or PipeWire, then check again."));
    EXPECT_TRUE(
        has(panel(), "The accessibility bus is not running. Install at-spi2-core, then log in again."));

    permissions->microphoneState = PermissionState::granted;
    permissions->accessibilityState = PermissionState::notAsked;
    onboarding.refresh();
    EXPECT_EQ(view().waitingText(), "Allow Accessibility to continue");
    auto* allow = static_cast<PillButton*>(button(view().trailingBox(), "Allow"));
    ASSERT_NE(allow, nullptr);
    EXPECT_TRUE(allow->style().prominent);
    QTest::mouseClick(allow, Qt::LeftButton);
    EXPECT_EQ(permissions->prompts, 1);
    permissions->accessibilityState = PermissionState::granted;
    onboarding.refresh();
    EXPECT_EQ(view().waitingText(), "");
    EXPECT_TRUE(view().primaryButton()->isEnabled());
    EXPECT_TRUE(
        has(panel(), "Apps that were already open show their fields to Kessa once they are restarted."));
    EXPECT_TRUE(has(intro(), "Kessa checks each one for you. Nothing you say leaves this computer."));
    EXPECT_FALSE(has(panel(), "Wayland"));
    picture("permissions-granted");

    permissions->wayland = true;
    onboarding.refresh();
    EXPECT_TRUE(
        has(panel(), "This is a Wayland session: keys, pasting and screen reading reach only X11 apps"));
    picture("permissions-wayland");
}

TEST_F(OnboardingWalk, TheKeyStepStoresPushToTalkAndReturnDoesNotStopARecording) {
    model->update([](Settings& settings) { settings.shortcuts.pushToTalk.reset(); });
    OnboardingModel& onboarding = open(OnboardingStep::holdKey);
    EXPECT_EQ(view().waitingText(), "Choose a key to hold to continue");
    auto* recorder = view().trailingBox()->findChild<ShortcutRecorder*>("pushToTalk");
    ASSERT_NE(recorder, nullptr);
    QTest::mouseClick(recorder->mainButton(), Qt::LeftButton);
    ASSERT_TRUE(recorder->recording());
    press(Qt::Key_Return);
    EXPECT_EQ(onboarding.flow().step, OnboardingStep::holdKey);
    // Right Super held alone, as the desktop sends it.
    constexpr unsigned kSuperR = 134;
    QKeyEvent down(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, kSuperR, 0, 0, QString());
    QApplication::sendEvent(recorder->mainButton(), &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, kSuperR, 0, 0x40, QString());
    QApplication::sendEvent(recorder->mainButton(), &up);
    QApplication::processEvents();
    ASSERT_FALSE(recorder->recording());
    ASSERT_TRUE(stored().shortcuts.pushToTalk.has_value());
    EXPECT_EQ(*stored().shortcuts.pushToTalk, Trigger::modifier(ModifierKey::rightCommand));
    EXPECT_TRUE(view().primaryButton()->isEnabled());
    picture("key");

    model->update([](Settings& settings) { settings.shortcuts.pushToTalk.reset(); });
    EXPECT_FALSE(view().primaryButton()->isEnabled());
    onboarding.next();
    EXPECT_EQ(onboarding.flow().step, OnboardingStep::holdKey);
}

TEST_F(OnboardingWalk, TheKeyStepRefusesKeysAnotherActionHoldsAndSaysWhich) {
    Mode mail = model->createMode();
    mail.name = "Mail";
    mail.shortcut = Trigger::key(40, KeyModifiers::control);  // Ctrl+K
    model->save(mail);
    open(OnboardingStep::holdKey);
    QWidget* box = view().trailingBox();
    auto* toggle = box->findChild<ShortcutRecorder*>("toggleRecording");
    ASSERT_NE(toggle, nullptr);
    const auto detailOf = [](ShortcutRecorder* recorder) {
        QWidget* item = recorder->parentWidget();
        while (item && !item->findChild<QLabel*>("detail")) item = item->parentWidget();
        return item ? item->findChild<QLabel*>("detail") : nullptr;
    };
    QLabel* detail = detailOf(toggle);
    ASSERT_NE(detail, nullptr);
    const QColor ink = detail->palette().color(QPalette::WindowText);
    // X key codes: the modifiers held down, then the key, as the desktop sends them.
    constexpr unsigned kControl = 37, kAlt = 64, kShift = 50, kK = 45;
    const auto record = [](ShortcutRecorder* recorder, std::vector<unsigned> modifiers, unsigned xKey) {
        QTest::mouseClick(recorder->mainButton(), Qt::LeftButton);
        EXPECT_TRUE(recorder->recording());
        const auto send = [&](QEvent::Type type, unsigned code) {
            QKeyEvent event(type, Qt::Key_unknown, Qt::NoModifier, code, 0, 0);
            QApplication::sendEvent(recorder->mainButton(), &event);
        };
        for (unsigned modifier : modifiers) send(QEvent::KeyPress, modifier);
        send(QEvent::KeyPress, xKey);
        for (unsigned modifier : modifiers) send(QEvent::KeyRelease, modifier);
        QApplication::processEvents();
        EXPECT_FALSE(recorder->recording());
    };
    const auto before = test::stamp(home.settingsFile());
    const auto label = [](const std::optional<Trigger>& trigger) {
        return ShortcutRecorder::label(trigger).toStdString();
    };
    struct Case {
        ShortcutRecorder* recorder;
        std::vector<unsigned> modifiers;
        unsigned key;
        std::string said;
    };
    const std::vector<Case> taken = {
        {toggle, {kAlt, kShift}, kK, "Change mode already uses " + label(Shortcuts::defaults().changeMode)},
        {toggle, {kControl}, kK, "The Mail mode already uses " + label(mail.shortcut)},
    };
    for (const Case& tried : taken) {
        SCOPED_TRACE(tried.said);
        record(tried.recorder, tried.modifiers, tried.key);
        QLabel* line = detailOf(tried.recorder);
        EXPECT_EQ(line->text().toStdString(), tried.said + ".");
        EXPECT_NE(line->palette().color(QPalette::WindowText), ink);
        EXPECT_EQ(tried.recorder->trigger(), Shortcuts::defaults().toggleRecording)
            << "the item keeps its keys";
    }
    EXPECT_EQ(stored().shortcuts.toggleRecording, Shortcuts::defaults().toggleRecording);
    EXPECT_EQ(test::stamp(home.settingsFile()), before) << "nothing refused is written";
    EXPECT_TRUE(test::cutTexts(controller->window()).empty());
    picture("key-held-by-another-action");

    // Keys nobody holds are taken, and the item has its own words again.
    record(toggle, {kControl, kShift}, kK);
    EXPECT_EQ(stored().shortcuts.toggleRecording,
              Trigger::key(40, KeyModifiers::control | KeyModifiers::shift));
    EXPECT_EQ(detail->text(), "Starts and stops a recording.");
    EXPECT_EQ(detail->palette().color(QPalette::WindowText), ink);
}

TEST_F(OnboardingWalk, TheModelsStepFollowsTheDownloadToReady) {
    engines = Engines::Status::missing();
    OnboardingModel& onboarding = open(OnboardingStep::models);
    EXPECT_TRUE(
        has(intro(), "About 2.89 GB, once. They run on this computer, so nothing you say leaves it."));
    EXPECT_TRUE(
        has(panel(), "Parakeet TDT 0.6B v3 (PocketSphinx offline), WebRTC VAD, PocketSphinx keywords"));
    EXPECT_TRUE(has(panel(), "2.56 GB"));
    // Speaker clustering downloads nothing: its row names it and shows no size.
    EXPECT_TRUE(has(panel(), "Speaker clustering"));
    EXPECT_FALSE(has(panel(), "Zero KB"));
    EXPECT_EQ(view().waitingText(), "Download the models to continue");
    picture("models-missing");
    auto* download = button(view().underArea(), "Download the models");
    ASSERT_NE(download, nullptr);
    engines = Engines::Status::installing("Copying the speech model", 0.429);
    QTest::mouseClick(download, Qt::LeftButton);
    EXPECT_EQ(installs, 1);
    EXPECT_TRUE(has(under(), "42%"));
    EXPECT_TRUE(has(under(), "Copying the speech model"));
    EXPECT_EQ(view().waitingText(), "Downloading the models, 42%");
    picture("models-downloading");

    engines = Engines::Status::installing("Copying", std::nan(""));
    onboarding.refresh();
    EXPECT_EQ(view().waitingText(), "Downloading the models, 0%");
    EXPECT_TRUE(has(under(), "0%"));

    engines = Engines::Status::failed("The model hub answered 404.");
    onboarding.refresh();
    EXPECT_TRUE(has(under(), "The model hub answered 404."));
    EXPECT_EQ(view().waitingText(), "The download stopped: try again");
    ASSERT_NE(button(view().underArea(), "Try again"), nullptr);
    picture("models-failed");
    QTest::mouseClick(button(view().underArea(), "Try again"), Qt::LeftButton);
    EXPECT_EQ(installs, 2);

    engines = Engines::Status::loading();
    onboarding.refresh();
    EXPECT_TRUE(has(under(), "On this computer, loading."));
    engines = Engines::Status::ready();
    onboarding.refresh();
    EXPECT_TRUE(has(under(), "Ready on this computer."));
    EXPECT_TRUE(view().primaryButton()->isEnabled());
    picture("models-ready");
}

TEST_F(OnboardingWalk, OfflineTheWalkFinishesWithTheSpeechModelsAndKeepsOfferingTheLanguageModel) {
    // As after "--install-models" without a network: the speech models copied and loaded, the
    // language model's download failed.
    speech = true;
    // The installer's own sentence for a hub that cannot be reached.
    const std::string offline =
        "Install failed: The model hub at https://huggingface.co could not be reached: Could not resolve "
        "hostname.";
    engines = Engines::Status::failed(offline);
    test::installModelFiles(home, {"speech", "vad", "keywords", "speakers"});
    OnboardingModel& onboarding = open(OnboardingStep::models);
    EXPECT_TRUE(view().primaryButton()->isEnabled());
    EXPECT_EQ(view().waitingText(), "");
    EXPECT_TRUE(has(under(), "Ready for dictation on this computer."));
    EXPECT_TRUE(has(under(), offline));
    // What is still to come, as the Models page's button says it: the neural model and the language model.
    EXPECT_TRUE(has(intro(), "About 2.84 GB, once.")) << intro();
    EXPECT_TRUE(has(panel(), "2.51 GB"));
    EXPECT_TRUE(has(panel(), "335 MB"));
    auto* again = button(view().underArea(), "Try again");
    ASSERT_NE(again, nullptr);
    // The failure and its button stay under the sphere's ring rather than climbing into it.
    const OnboardingStage stage{view().size(), false};
    EXPECT_GE(view().underArea()->mapTo(&view(), QPoint()).y(), stage.center().y() + 112)
        << "the area under the sphere climbs into the ring";
    picture("models-offline");
    test::expectNoCutText(controller->window(), "models step offline");
    // The button stays clear of the step track and the bar it sits on.
    const QRect againBox(again->mapTo(&view(), QPoint()), again->size());
    const QRect trackBox(view().stepTrack()->mapTo(&view(), QPoint()), view().stepTrack()->size());
    EXPECT_FALSE(againBox.intersects(trackBox)) << "\"Try again\" sits on the step track";
    EXPECT_LT(againBox.bottom(), view().height() - OnboardingStage::kBarHeight)
        << "\"Try again\" runs into the bar";

    // Trying again installs; dictation waits while that runs, and the step with it.
    engines = Engines::Status::installing("Downloading the language model", 0.1);
    QTest::mouseClick(again, Qt::LeftButton);
    EXPECT_EQ(installs, 1);
    EXPECT_FALSE(view().primaryButton()->isEnabled());
    EXPECT_EQ(view().waitingText(), "Downloading the models, 10%");
    engines = Engines::Status::failed("Install failed: The model hub could not be reached.");
    onboarding.refresh();
    ASSERT_TRUE(view().primaryButton()->isEnabled());

    // Never downloaded at all: the offer is a download, not a retry.
    engines = Engines::Status::missing();
    onboarding.refresh();
    EXPECT_NE(button(view().underArea(), "Download the language model"), nullptr);
    EXPECT_TRUE(view().primaryButton()->isEnabled());

    QTest::mouseClick(view().primaryButton(), Qt::LeftButton);
    QTest::mouseClick(view().primaryButton(), Qt::LeftButton);
    ASSERT_EQ(onboarding.flow().step, OnboardingStep::practice);
    EXPECT_TRUE(has(panel(), "Your words appear here."));
    EXPECT_FALSE(has(panel(), "Not ready yet"));
    EXPECT_TRUE(has(under(), "The modes that rewrite wait for the language model"));
    EXPECT_TRUE(view().primaryButton()->isEnabled());
    picture("practice-offline");
    test::expectNoCutText(controller->window(), "practice step offline");
    QTest::mouseClick(view().primaryButton(), Qt::LeftButton);
    EXPECT_TRUE(stored().onboardingCompleted);
}

TEST_F(OnboardingWalk, TheCallChoiceWritesEachValueAndTheProminentOneWritesNothing) {
    open(OnboardingStep::meetings);
    EXPECT_TRUE(
        has(panel(), "When a call starts in Zoom, Teams, Webex, Slack, Discord or Skype, Kessa asks"));
    struct Case {
        const char* title;
        MeetingDetection stored;
    };
    for (const Case& c :
         {Case{"Record by itself", MeetingDetection::autoRecord}, Case{"Do nothing", MeetingDetection::off},
          Case{"Ask me", MeetingDetection::notify}}) {
        SCOPED_TRACE(c.title);
        QTest::mouseClick(button(view().underArea(), c.title), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(stored().meetingDetection, c.stored);
        int prominent = 0;
        for (auto* pill : view().underArea()->findChildren<PillButton*>())
            prominent += pill->style().prominent;
        EXPECT_EQ(prominent, 1);
        EXPECT_TRUE(static_cast<PillButton*>(button(view().underArea(), c.title))->style().prominent);
    }
    const auto before = test::stamp(home.settingsFile());
    QTest::mouseClick(button(view().underArea(), "Ask me"), Qt::LeftButton);
    EXPECT_EQ(test::stamp(home.settingsFile()), before);
}

TEST_F(OnboardingWalk, ThePracticeStepShowsTheDictationAndTheStartUpChoice) {
    permissions->accessibilityState = PermissionState::notAsked;
    engines = Engines::Status::installing("Copying", 0.5);
    OnboardingModel& onboarding = open(OnboardingStep::practice);
    EXPECT_TRUE(has(panel(), "Not ready yet: see below."));
    EXPECT_TRUE(has(under(),
                    "Accessibility is off: dictation will not paste into your apps until it is on.\n"
                    "The models are downloading (50%). Try it once they are ready."));
    engines = Engines::Status::ready();
    onboarding.refresh();
    EXPECT_TRUE(has(panel(), "Your words appear here."));
    picture("practice-before");
    ASSERT_TRUE(practice);
    practice("hello there");
    QApplication::processEvents();
    EXPECT_TRUE(has(panel(), "hello there\nIt works."));
    auto* said = view().trailingBox()->findChild<QLabel*>("practiceText");
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->textFormat(), Qt::PlainText);
    EXPECT_TRUE(said->textInteractionFlags() & Qt::TextSelectableByMouse);
    picture("practice-after");

    QTest::mouseClick(button(view().trailingBox(), "Open Kessa"), Qt::LeftButton);
    const auto entry = temp / "config" / "autostart" / "kessa.desktop";
    ASSERT_TRUE(std::filesystem::exists(entry));
    const std::string written = test::readFile(entry);
    const auto exec = written.find("Exec=");
    ASSERT_NE(exec, std::string::npos);
    EXPECT_EQ(written.substr(written.find('\n', exec) - 11, 11), " --at-login");
    EXPECT_TRUE(stored().launchAtLogin);
    QApplication::processEvents();
    EXPECT_TRUE(static_cast<PillButton*>(button(view().trailingBox(), "Open Kessa"))->style().prominent);

    // An autostart folder that is a file refuses the change.
    QTest::mouseClick(button(view().trailingBox(), "Don\u2019t open it"), Qt::LeftButton);
    std::filesystem::remove_all(temp / "config" / "autostart");
    test::writeFile(temp / "config" / "autostart", "");
    QTest::mouseClick(button(view().trailingBox(), "Open Kessa"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(has(panel(), "The autostart entry could not be changed: "));
    EXPECT_FALSE(stored().launchAtLogin);
    EXPECT_TRUE(
        static_cast<PillButton*>(button(view().trailingBox(), "Don\u2019t open it"))->style().prominent);
}

TEST_F(OnboardingWalk, ARestartReadsTheChoicesBackAndTheWelcomeVariableStillOpensAStep) {
    OnboardingModel& onboarding = open(OnboardingStep::meetings);
    model->update([](Settings& settings) {
        settings.inputDeviceUID = "usb-mic";
        settings.meetingDetection = MeetingDetection::off;
        settings.shortcuts.pushToTalk = Trigger::modifier(ModifierKey::rightCommand);
    });
    onboarding.next();
    onboarding.next();
    makeModel();
    const Settings& settings = model->settings();
    EXPECT_FALSE(Onboarding::showsOnLaunch(settings.onboardingCompleted, {}));
    EXPECT_EQ(settings.inputDeviceUID, "usb-mic");
    EXPECT_EQ(settings.meetingDetection, MeetingDetection::off);
    EXPECT_EQ(settings.shortcuts.pushToTalk, Trigger::modifier(ModifierKey::rightCommand));
    EXPECT_EQ(OnboardingSteps::preview(std::string(" 4 ")), OnboardingStep::holdKey);
    EXPECT_EQ(OnboardingSteps::preview(std::string("4\n")), std::nullopt);
    open(OnboardingStep::holdKey);
    EXPECT_TRUE(has(intro(), "Hold a key to talk"));
}

TEST_F(OnboardingWalk, TheMicrophoneStepShowsTheVoiceAndTheMenuOnlyWhenAllowed) {
    inputs = {{7, "usb-mic", "USB Microphone"}};
    model->update([](Settings& settings) { settings.inputDeviceUID = "gone"; });
    mic->note = "The chosen microphone is not connected: using the default.";
    OnboardingModel& onboarding = open(OnboardingStep::microphone);
    EXPECT_TRUE(has(under(), "The chosen microphone is not connected: using the default."));
    auto* menu = view().trailingBox()->findChild<PillButton*>("microphoneMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return menu->text() == "Disconnected microphone"; }, 3000));
    auto* choices = view().trailingBox()->findChild<QMenu*>("microphoneChoices");
    ASSERT_NE(choices, nullptr);
    ASSERT_EQ(choices->actions().size(), 3);
    EXPECT_EQ(choices->actions()[0]->text(), "Use system default");
    EXPECT_TRUE(choices->actions()[2]->isChecked());
    picture("microphone");
    choices->actions()[1]->trigger();
    EXPECT_EQ(stored().inputDeviceUID, "usb-mic");
    EXPECT_EQ(mic->starts.back(), "usb-mic");

    permissions->microphoneState = PermissionState::notAsked;
    onboarding.refresh();
    controller->window()->close();
    open(OnboardingStep::microphone);
    EXPECT_TRUE(has(panel(), "Kessa may not use the microphone yet. Go back one step and allow it."));
    EXPECT_EQ(view().trailingBox()->findChild<PillButton*>("microphoneMenu"), nullptr);
}

}  // namespace
}  // namespace kessa
