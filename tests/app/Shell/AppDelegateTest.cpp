// The application's launch, windows, meetings and quit, in process: the engines, the controller's
// desktop services and the meeting recorder are scripted; the data folder, settings, modes, history
// and meeting database are real.
#include <gtest/gtest.h>

#include "Kessa/Meetings/MeetingWindows.h"
#include "Kessa/Onboarding/AccessibilityConsent.h"
#include "Kessa/Onboarding/OnboardingWindowController.h"
#include "Kessa/Shell/AppDelegate.h"
#include "Kessa/Windows/MainWindowController.h"
#include "app/Dictation/DictationControllerSupport.h"
#include "app/Meetings/ScriptedMeetingRecorder.h"

namespace kessa {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = AbstractMeetingRecorder::State::Kind;

class AppDelegateTest : public test::ControllerTest {
  protected:
    AppDelegateTest() { fs::remove_all(home.root()); }

    AppDelegate::Launch launchOf(std::map<std::string, std::string> environment = {},
                                 std::vector<std::string> arguments = {"/usr/bin/kessa"}) {
        environment["KESSA_HOME"] = home.root().string();
        environment["XDG_CONFIG_HOME"] = (config.path() / "config").string();
        environment["XDG_CACHE_HOME"] = (config.path() / "cache").string();
        return {environment, arguments, AppIdentity::development, config.path()};
    }

    AppDelegate::Parts parts() {
        AppDelegate::Parts parts;
        parts.makeEngines = [this](const KessaHome& at, const RewriteModel& model) {
            Engines::Parts engineParts;
            engineParts.makeSpeech = [this](const LocalModels&) {
                return std::make_shared<test::ScriptedSpeech>(transcriber);
            };
            engineParts.language = language;
            engineParts.scheduler = scheduler;
            engineParts.installer = [](const LocalModels&,
                                       const std::function<void(const std::string&, double)>&) {};
            return std::make_unique<Engines>(at, model, engineParts);
        };
        parts.makeController = [this](KessaModel& model, Engines& engines) {
            return std::make_unique<DictationController>(
                model, engines,
                DictationController::Services{front, access, globalKeys, std::make_unique<FakeAudioCapture>(),
                                              FakeSoundEffect::maker(sounds), sink, clipboard, watcher, keys,
                                              layout, clock, false});
        };
        parts.makeRecorder = [this](MeetingStore& store, Engines&, KessaModel&, const KessaHome&,
                                    std::function<void(const std::string&)>) {
            auto made = std::make_unique<test::ScriptedMeetingRecorder>(store);
            recorder = made.get();
            return made;
        };
        parts.makeDetector = [](AbstractMeetingRecorder&, KessaModel&) { return std::unique_ptr<QObject>(); };
        parts.alert = [this](const std::string& message, const std::string& informative) {
            alerts.push_back(message + "|" + informative);
        };
        parts.terminate = [this](int code) { terminations.push_back(code); };
        parts.promptAccessibility = [this] { ++prompts; };
        parts.requestMicrophone = [this] { ++microphoneRequests; };
        parts.statusItem = false;
        parts.quitCap = 300ms;
        return parts;
    }

    void completeOnboarding() {
        fs::create_directories(home.root());
        test::writeFile(home.settingsFile(), R"({"onboardingCompleted": true})");
    }

    test::TempFolder config;
    test::ScriptedMeetingRecorder* recorder = nullptr;
    std::vector<std::string> alerts;
    std::vector<int> terminations;
    int prompts = 0;
    int microphoneRequests = 0;
};

TEST_F(AppDelegateTest, AnUnreadableSettingsFileStopsTheLaunchWithTheFolderNamed) {
    fs::create_directories(home.root());
    test::writeFile(home.settingsFile(), "{ not json");
    AppDelegate delegate(launchOf(), parts());
    delegate.launch();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].rfind("Kessa could not start|", 0), 0u) << alerts[0];
    const std::string folderLine = "\n\nFolder: " + home.root().string();
    EXPECT_EQ(alerts[0].substr(alerts[0].size() - folderLine.size()), folderLine);
    EXPECT_EQ(terminations, std::vector<int>{1});
    EXPECT_FALSE(delegate.launched());
    EXPECT_FALSE(fs::exists(home.root() / "Meetings"));
}

TEST_F(AppDelegateTest, ASettingsFileAndAConsentMarkOpenToOthersAreMadePrivateAtLaunch) {
    completeOnboarding();
    const fs::path mark = home.root() / AccessibilityConsent::kFileName;
    test::writeFile(mark, "1\n");
    for (const fs::path& file : {home.settingsFile(), mark}) fs::permissions(file, fs::perms(0644));
    AppDelegate delegate(launchOf(), parts());
    delegate.launch();
    ASSERT_TRUE(delegate.launched());
    EXPECT_EQ(test::fileMode(home.settingsFile()), 0600u);
    EXPECT_EQ(test::fileMode(mark), 0600u);
}

TEST_F(AppDelegateTest, WithoutTheMeetingDatabaseTheRestRunsAndSaysWhy) {
    fs::create_directories(home.root());
    test::writeFile(home.root() / "Meetings", "a file where the folder goes");
    completeOnboarding();
    AppDelegate delegate(launchOf(), parts());
    delegate.launch();
    ASSERT_TRUE(delegate.launched());
    ASSERT_TRUE(delegate.model()->problem());
    EXPECT_EQ(delegate.model()->problem()->rfind("Meetings are off: ", 0), 0u);
    EXPECT_EQ(delegate.meetings(), nullptr);
    EXPECT_EQ(delegate.meetingWindows(), nullptr);
    EXPECT_EQ(recorder, nullptr);
    EXPECT_TRUE(delegate.window()->actions().meetings.isNull());
    EXPECT_TRUE(terminations.empty());
}

TEST_F(AppDelegateTest, TheFirstStartOpensOnboardingAndAsksForNothing) {
    AppDelegate delegate(launchOf(), parts());
    delegate.launch();
    ASSERT_TRUE(delegate.launched());
    EXPECT_EQ(delegate.welcome()->step(), OnboardingStep::welcome);
    EXPECT_EQ(delegate.window()->window(), nullptr);
    EXPECT_EQ(prompts, 0);
    test::settle(50);
    EXPECT_EQ(microphoneRequests, 0);
    EXPECT_TRUE(fs::is_directory(home.modes()));
    EXPECT_NE(delegate.meetings(), nullptr);
}

TEST_F(AppDelegateTest, LaunchWindowsFollowTheEnvironment) {
    {
        completeOnboarding();
        AppDelegate delegate(launchOf({}, {"/usr/bin/kessa", "--at-login"}), parts());
        delegate.launch();
        EXPECT_TRUE(delegate.launchedAtLogin());
        EXPECT_EQ(delegate.window()->window(), nullptr);
        EXPECT_EQ(delegate.welcome()->step(), std::nullopt);
        EXPECT_EQ(prompts, 1);
        EXPECT_TRUE(test::waitUntil([&] { return microphoneRequests == 1; }, 5000));
    }
    {
        AppDelegate delegate(launchOf({{"KESSA_OPEN_WINDOW", "modes:note"}}), parts());
        delegate.launch();
        ASSERT_NE(delegate.window()->window(), nullptr);
        EXPECT_EQ(delegate.window()->navigation().section(), WindowSection::modes);
        EXPECT_EQ(delegate.window()->navigation().editingModeKey(), "note");
    }
    {
        AppDelegate delegate(launchOf({{"KESSA_OPEN_MEETING", "latest"}}), parts());
        delegate.launch();
        EXPECT_EQ(delegate.meetingWindows()->count(), 0u);
        EXPECT_EQ(delegate.window()->window(), nullptr);
    }
    {
        AppDelegate delegate(launchOf({{"KESSA_OPEN_WELCOME", "7"}}), parts());
        delegate.launch();
        EXPECT_EQ(delegate.welcome()->step(), OnboardingStep::practice);
    }
    {
        AppDelegate delegate(launchOf(), parts());
        delegate.launch();
        ASSERT_NE(delegate.window()->window(), nullptr);
        EXPECT_EQ(delegate.window()->navigation().section(), WindowSection::home);
    }
}

TEST_F(AppDelegateTest, AQuitWaitsOnlyForAMeetingBeingRecordedAndIsAnsweredOnce) {
    completeOnboarding();
    struct Case {
        AbstractMeetingRecorder::State state;
        bool finishes;
        std::vector<int> atOnce;
    };
    const std::vector<Case> cases = {
        {AbstractMeetingRecorder::State::idle(), false, {0}},
        {AbstractMeetingRecorder::State::picking(), false, {0}},
        {AbstractMeetingRecorder::State::recording("M", {}), true, {}},
        {AbstractMeetingRecorder::State::recording("M", {}), false, {}},
        {AbstractMeetingRecorder::State::finishing(), false, {}},
    };
    for (const Case& c : cases) {
        terminations.clear();
        AppDelegate delegate(launchOf({}, {"/usr/bin/kessa", "--at-login"}), parts());
        delegate.launch();
        ASSERT_NE(recorder, nullptr);
        recorder->setState(c.state);
        delegate.requestQuit();
        delegate.requestQuit();
        EXPECT_EQ(terminations, c.atOnce) << static_cast<int>(c.state.kind);
        if (c.state.kind == Kind::recording) {
            EXPECT_EQ(recorder->stops, 1);
        }
        if (c.finishes) {
            recorder->finishStop();
            EXPECT_TRUE(test::waitUntil([&] { return !terminations.empty(); }, 5000));
        } else if (c.atOnce.empty()) {
            // The cap answers for a recorder that never stops.
            EXPECT_TRUE(test::waitUntil([&] { return !terminations.empty(); }, 5000));
        }
        test::settle(400);
        EXPECT_EQ(terminations, std::vector<int>{0}) << static_cast<int>(c.state.kind);
    }
}

}  // namespace
}  // namespace kessa
