#include <QWidget>
#include <atomic>
#include <cstdlib>

#include "Kessa/Onboarding/AccessibilityConsent.h"
#include "Kessa/Platform/AppNames.h"
#include "Kessa/Platform/FakeDesktop.h"
#include "Kessa/Platform/FakeWindowSystem.h"
#include "app/Onboarding/OnboardingFixture.h"

namespace kessa {
namespace {

using test::OnboardingFixture;
using test::waitUntil;

TEST_F(OnboardingFixture, ShowingAnOpenWindowFrontsItAtItsOwnStep) {
    open(OnboardingStep::models);
    OnboardingModel* first = controller->onboarding();
    controller->show(OnboardingStep::practice);
    EXPECT_EQ(controller->onboarding(), first);
    EXPECT_EQ(controller->step(), OnboardingStep::models);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(controller->window()->windowTitle(), "Welcome to Kessa");
    EXPECT_EQ(controller->window()->size(), QSize(960, 620));
}

TEST_F(OnboardingFixture, ClosingAtWelcomeCompletesOnboardingAndStopsTheRefresh) {
    QPointer<OnboardingModel> onboarding(&open(OnboardingStep::welcome));
    ASSERT_TRUE(onboarding->watching());
    controller->window()->close();
    EXPECT_TRUE(stored().onboardingCompleted);
    EXPECT_EQ(controller->onboarding(), nullptr);
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_FALSE(practice);
    makeModel();
    EXPECT_FALSE(Onboarding::showsOnLaunch(model->settings().onboardingCompleted, {}));
}

TEST_F(OnboardingFixture, TheKeyStepWaitsForAPushToTalkKey) {
    model->update([](Settings& settings) { settings.shortcuts.pushToTalk.reset(); });
    OnboardingModel& onboarding = open(OnboardingStep::holdKey);
    onboarding.next();
    EXPECT_EQ(onboarding.flow().step, OnboardingStep::holdKey);
    EXPECT_EQ(onboarding.holdKeyLabel(), "your Push to Talk key");
    model->update([](Settings& settings) {
        settings.shortcuts.pushToTalk = Trigger::modifier(ModifierKey::rightCommand);
    });
    EXPECT_TRUE(onboarding.hasPushToTalk());
    onboarding.next();
    EXPECT_EQ(onboarding.flow().step, OnboardingStep::models);
}

TEST_F(OnboardingFixture, FinishingOnTheLastStepEndsOnceAndClosesTheWindow) {
    OnboardingModel& onboarding = open(OnboardingStep::practice);
    EXPECT_EQ(arms, 1);
    onboarding.next();
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_EQ(controller->onboarding(), nullptr);
    EXPECT_TRUE(stored().onboardingCompleted);
    // The close runs the end again; it clears the hand-over only once.
    EXPECT_EQ(clears, 1);
}

TEST_F(OnboardingFixture, GrantingTheMicrophoneOnItsStepStartsTheMeterWithinASecond) {
    permissions->microphoneState = PermissionState::notAsked;
    OnboardingModel& onboarding = open(OnboardingStep::microphone);
    EXPECT_FALSE(onboarding.microphoneRunning());
    permissions->microphoneState = PermissionState::granted;
    EXPECT_TRUE(waitUntil([&] { return onboarding.microphoneRunning(); }, 1500));
    ASSERT_EQ(mic->starts.size(), 1u);
    EXPECT_EQ(mic->starts.front(), std::nullopt);
}

TEST_F(OnboardingFixture, ADeviceChangeRestartsARunningMicrophoneAndWaitsOtherwise) {
    OnboardingModel& onboarding = open(OnboardingStep::microphone);
    ASSERT_TRUE(onboarding.microphoneRunning());
    model->update([](Settings& settings) { settings.inputDeviceUID = "usb-mic"; });
    ASSERT_EQ(mic->starts.size(), 2u);
    EXPECT_EQ(mic->starts.back(), "usb-mic");
    EXPECT_EQ(mic->stops, 1);

    onboarding.next();
    EXPECT_FALSE(onboarding.microphoneRunning());
    model->update([](Settings& settings) { settings.inputDeviceUID = "headset"; });
    EXPECT_EQ(mic->starts.size(), 2u);
    onboarding.back();
    ASSERT_EQ(mic->starts.size(), 3u);
    EXPECT_EQ(mic->starts.back(), "headset");
}

TEST_F(OnboardingFixture, AMicrophoneThatFailsLeavesItsReasonAndStaysOff) {
    mic->failure = "No microphone is available.";
    OnboardingModel& onboarding = open(OnboardingStep::microphone);
    EXPECT_FALSE(onboarding.microphoneRunning());
    EXPECT_EQ(onboarding.microphoneNote(), "No microphone is available.");
    EXPECT_NE(test::OnboardingFixture::texts(view().underArea()).find("No microphone is available."),
              std::string::npos);
}

TEST_F(OnboardingFixture, TheAccessibilityButtonPromptsFirstThenOpensSettingsAndANewWindowPromptsAgain) {
    permissions->accessibilityState = PermissionState::notAsked;
    open(OnboardingStep::permissions).allowAccessibility();
    controller->onboarding()->allowAccessibility();
    EXPECT_EQ(permissions->prompts, 1);
    EXPECT_EQ(permissions->opened, std::vector<Permissions::Pane>{Permissions::Pane::accessibility});
    controller->window()->close();
    open(OnboardingStep::permissions).allowAccessibility();
    EXPECT_EQ(permissions->prompts, 2);
}

TEST_F(OnboardingFixture, ADeniedMicrophoneOpensItsSettingsAndAnotherIsCheckedAgain) {
    permissions->microphoneState = PermissionState::denied;
    OnboardingModel& onboarding = open(OnboardingStep::permissions);
    onboarding.allowMicrophone();
    EXPECT_EQ(permissions->opened, std::vector<Permissions::Pane>{Permissions::Pane::microphone});
    EXPECT_EQ(permissions->requests, 0);
    permissions->microphoneState = PermissionState::notAsked;
    onboarding.refresh();
    permissions->microphoneState = PermissionState::granted;
    onboarding.allowMicrophone();
    EXPECT_EQ(permissions->requests, 1);
    EXPECT_EQ(onboarding.microphone(), PermissionState::granted);
}

TEST_F(OnboardingFixture, ThePracticeTextStaysAcrossBackAndForward) {
    OnboardingModel& onboarding = open(OnboardingStep::practice);
    ASSERT_TRUE(practice);
    practice("hello there");
    EXPECT_EQ(onboarding.practiceText(), "hello there");
    onboarding.back();
    EXPECT_FALSE(practice);
    onboarding.next();
    ASSERT_TRUE(practice);
    EXPECT_EQ(onboarding.practiceText(), "hello there");
}

TEST_F(OnboardingFixture, TheDownloadingBlockerCarriesTheEnginesFraction) {
    engines = Engines::Status::installing("Copying", 0.4);
    OnboardingModel& onboarding = open(OnboardingStep::models);
    EXPECT_EQ(onboarding.blocker(),
              OnboardingBlocker(OnboardingBlocker::Kind::models, OnboardingModels::downloading(0.4)));
    engines = Engines::Status::ready();
    onboarding.refresh();
    EXPECT_EQ(onboarding.blocker(), std::nullopt);
}

TEST_F(OnboardingFixture, AKeyHeldElsewhereWarnsOnTheKeyStepAloneUntilItIsFreed) {
    // Only the step's own combination is named there; push to talk is a modifier key and never refused.
    permissions->heldKeys = {"Alt+Shift+K"};
    OnboardingModel& onboarding = open(OnboardingStep::holdKey);
    EXPECT_EQ(onboarding.keyHeldElsewhere(), std::nullopt);
    EXPECT_EQ(view().underArea(), nullptr);
    permissions->heldKeys = {"Alt+Shift+K", "Ctrl+Alt+Space"};
    onboarding.refresh();
    const std::string warning = "Another program already uses Ctrl+Alt+Space. Choose another shortcut.";
    EXPECT_NE(OnboardingFixture::texts(view().underArea()).find(warning), std::string::npos);
    onboarding.next();
    EXPECT_EQ(OnboardingFixture::texts(view().underArea()).find("Another program"), std::string::npos);
    onboarding.back();
    permissions->heldKeys.clear();
    onboarding.refresh();
    EXPECT_EQ(view().underArea(), nullptr);
}

TEST_F(OnboardingFixture, BrowsersAreListedOnceEachAndAskedQuietlyEverySecond) {
    permissions->browsers = {
        {"firefox", "Firefox"}, {"chromium", "chromium"}, {"firefox", "Firefox"}, {"vivaldi", "Vivaldi"}};
    permissions->browserStates["vivaldi"] = PermissionState::granted;
    OnboardingModel& onboarding = open(OnboardingStep::permissions);
    onboarding.refresh();
    const std::vector<BrowserPermission> expected{{"firefox", "Firefox", PermissionState::notAsked},
                                                  {"vivaldi", "Vivaldi", PermissionState::granted},
                                                  {"chromium", "chromium", PermissionState::notAsked}};
    EXPECT_EQ(onboarding.browsers(), expected);
    for (const auto& [id, ask] : permissions->browserChecks) EXPECT_FALSE(ask) << id;

    onboarding.allowBrowser(onboarding.browsers()[0]);
    onboarding.allowBrowser(onboarding.browsers()[2]);
    const std::string under = OnboardingFixture::texts(view().underArea());
    EXPECT_NE(under.find("Firefox does not show its page address yet: restart it."), std::string::npos);
    EXPECT_NE(
        under.find(
            "chromium does not show its page address yet: start it with --force-renderer-accessibility."),
        std::string::npos);
    EXPECT_EQ(under.find("No supported browser is open."), std::string::npos);

    permissions->browsers.clear();
    onboarding.refresh();
    EXPECT_NE(OnboardingFixture::texts(view().underArea()).find(" No supported browser is open."),
              std::string::npos);
}

TEST(Permissions, OrdersBrowsersByCodePointOncePerIdWithTheIdForAMissingName) {
    const auto ordered = Permissions::ordered({{"opera", "opera"},
                                               {"firefox", "Firefox"},
                                               {"brave-browser", ""},
                                               {"vivaldi", "Opera"},
                                               {"firefox", "Firefox Second"},
                                               {"chromium", "Opera"}});
    const std::vector<RunningBrowser> expected{{"firefox", "Firefox"},
                                               {"vivaldi", "Opera"},
                                               {"chromium", "Opera"},
                                               {"brave-browser", "brave-browser"},
                                               {"opera", "opera"}};
    EXPECT_EQ(ordered, expected);
}

TEST(Permissions, FindsTheSettingsProgramsInPathAndRunsNothingWithoutThem) {
    test::TempFolder both, onlyMixer, none;
    auto program = [](const std::filesystem::path& folder, const std::string& name) {
        test::writeFile(folder / name, "#!/bin/sh\n");
        std::filesystem::permissions(folder / name, std::filesystem::perms::owner_all);
    };
    program(both.path(), "gnome-control-center");
    program(both.path(), "pavucontrol");
    program(onlyMixer.path(), "pavucontrol");
    // Not executable: not a candidate.
    test::writeFile(none.path() / "gnome-control-center", "");
    using Pane = Permissions::Pane;
    const std::string path = none.path().string() + ":" + both.path().string();
    EXPECT_EQ(Permissions::settingsCommand(Pane::microphone, path),
              (std::vector<std::string>{"gnome-control-center", "sound"}));
    EXPECT_EQ(Permissions::settingsCommand(Pane::accessibility, path),
              (std::vector<std::string>{"gnome-control-center", "universal-access"}));
    EXPECT_EQ(Permissions::settingsCommand(Pane::microphone, onlyMixer.path().string()),
              std::vector<std::string>{"pavucontrol"});
    EXPECT_TRUE(Permissions::settingsCommand(Pane::accessibility, onlyMixer.path().string()).empty());
    EXPECT_TRUE(Permissions::settingsCommand(Pane::automation, path).empty());
    EXPECT_TRUE(Permissions::settingsCommand(Pane::microphone, none.path().string()).empty());
}

// Counts the calls that would switch the desktop's accessibility on.
struct PromptCounter {
    bool trusted = false;
    int prompts = 0;
    std::function<bool(bool)> call() {
        return [this](bool set) {
            prompts += set;
            return trusted;
        };
    }
};

TEST_F(OnboardingFixture, ALaunchSwitchesAccessibilityOnOnlyAfterTheUserAllowedItAndWhileItIsOff) {
    PromptCounter accessibility;
    accessibility.trusted = false;
    AccessibilityConsent::restoreAtLaunch(home, accessibility.call());
    EXPECT_EQ(accessibility.prompts, 0);

    permissions->accessibilityState = PermissionState::notAsked;
    open(OnboardingStep::permissions).allowAccessibility();
    EXPECT_TRUE(AccessibilityConsent::given(home));
    EXPECT_EQ(test::fileMode(home.root() / AccessibilityConsent::kFileName), 0600u);
    AccessibilityConsent::restoreAtLaunch(home, accessibility.call());
    EXPECT_EQ(accessibility.prompts, 1);
    accessibility.trusted = true;
    AccessibilityConsent::restoreAtLaunch(home, accessibility.call());
    EXPECT_EQ(accessibility.prompts, 1);
}

}  // namespace
}  // namespace kessa

namespace kessa {
namespace {

TEST(RunningBrowsers, ListsTheSupportedBrowsersOnceEachByTheirDesktopNames) {
    FakeWindowSystem windows;
    FakeAppNames names;
    names.names = {{"firefox", "Firefox"}, {"org.gnome.TextEditor", "Text Editor"}, {"vivaldi", "Vivaldi"}};
    windows.windows = {{1, "Page", std::string("firefox"), 10, {}},
                       {2, "Notes", std::string("org.gnome.TextEditor"), 11, {}},
                       {3, "Other page", std::string("firefox"), 10, {}},
                       {4, "Chat", std::string("chromium"), 12, {}},
                       {5, "Untitled", std::nullopt, 13, {}},
                       {6, "Start", std::string("vivaldi"), 14, {}}};
    const std::vector<RunningBrowser> expected{
        {"firefox", "Firefox"}, {"vivaldi", "Vivaldi"}, {"chromium", "chromium"}};
    EXPECT_EQ(runningBrowsers(windows, names), expected);
}

TEST(RunningBrowsers, ABrowserIsAllowedOnceItsPageAddressCanBeRead) {
    FakeWindowSystem windows;
    windows.windows = {{1, "Page", std::string("firefox"), 20, {}},
                       {2, "Other page", std::string("firefox"), 21, {}},
                       {3, "Notes", std::string("org.gnome.TextEditor"), 22, {}}};
    FakeAccessibility accessibility;
    const int window = accessibility.add(-1);
    const RunningBrowser firefox{"firefox", "Firefox"};
    // No window of it answers yet, then its second process shows a page.
    EXPECT_FALSE(addressShown(firefox, windows, accessibility));
    accessibility.setFocus(21, std::nullopt, window);
    EXPECT_FALSE(addressShown(firefox, windows, accessibility)) << "a window without a document";
    accessibility.setDocumentURL("about:blank");
    EXPECT_FALSE(addressShown(firefox, windows, accessibility)) << "no page address";
    accessibility.setDocumentURL("https://example.org/call");
    EXPECT_TRUE(addressShown(firefox, windows, accessibility));
    // Another program's window with a page is not the browser's.
    accessibility.setFocus(21, std::nullopt, std::nullopt);
    accessibility.setFocus(22, std::nullopt, window);
    EXPECT_FALSE(addressShown(firefox, windows, accessibility));
}

TEST(Permissions, ABrowserReadsAllowedOnlyWhileItsAddressIsShownAndAskingLooksAgainAtOnce) {
    // No sound server: only the browsers are looked at here.
    const char* server = std::getenv("PULSE_SERVER");
    const std::string kept = server ? server : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/kessa-no-server", 1);
    auto showing = std::make_shared<std::atomic<bool>>(false);
    auto permissions = systemPermissions(
        [] {
            return std::vector<RunningBrowser>{{"firefox", "Firefox"}, {"chromium", "Chromium"}};
        },
        [showing](const RunningBrowser& browser) { return browser.bundleID == "firefox" && showing->load(); });
    ASSERT_EQ(permissions->runningBrowsers().size(), 2u);
    EXPECT_EQ(permissions->browser("firefox", true), PermissionState::notAsked);
    EXPECT_EQ(permissions->browser("opera", false), PermissionState::unavailable);
    showing->store(true);
    EXPECT_TRUE(test::settle([&] { return permissions->browser("firefox", true) == PermissionState::granted; }));
    EXPECT_EQ(permissions->browser("chromium", true), PermissionState::notAsked);
    showing->store(false);
    EXPECT_TRUE(test::settle([&] { return permissions->browser("firefox", true) == PermissionState::notAsked; }));
    permissions.reset();
    if (server)
        ::setenv("PULSE_SERVER", kept.c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace kessa
