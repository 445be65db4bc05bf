// The application's launch, windows, meetings and quit, in process: the engines, the controller's
// desktop services and the meeting recorder are scripted; the data folder, settings, modes, history
// and meeting database are real.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "Kessa/Design/Design.h"
#include "Kessa/Meetings/MeetingWindows.h"
#include "Kessa/Onboarding/AccessibilityConsent.h"
#include "Kessa/Onboarding/OnboardingWindowController.h"
#include "Kessa/Shell/AppDelegate.h"
#include "Kessa/Shell/Application.h"
#include "Kessa/State/KessaModel.h"
#include "Kessa/Window/Orlet/ChoiceCard.h"
#include "Kessa/Window/Orlet/Switch.h"
#include "Kessa/Windows/ConfigurationPage.h"
#include "Kessa/Windows/MainView.h"
#include "Kessa/Windows/MainWindowController.h"
#include "Kessa/Windows/ModelsPage.h"
#include "Kessa/Windows/ShortcutRecorder.h"
#include "KessaCore/Meetings/Store/MeetingStore.h"
#include "KessaCore/Model/SettingsStore.h"
#include "app/AppTestSupport.h"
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
            engineParts.installer = [this](const LocalModels&,
                                           const std::function<void(const std::string&, double)>&) {
                ++installs;
            };
            return std::make_unique<Engines>(at, model, engineParts);
        };
        parts.makeController = [this](KessaModel& model, Engines& engines) {
            return std::make_unique<DictationController>(
                model, engines,
                DictationController::Services{front, access, globalKeys, std::make_unique<FakeAudioCapture>(),
                                              FakeSoundEffect::maker(sounds), sink, clipboard, watcher, keys,
                                              layout, clock, test::switcherPanelOnly(),
                                              [] { QuitSignals::install(); }});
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
    std::atomic<int> installs = 0;
};

template <typename T>
T* child(QWidget& parent, const QString& name) {
    T* found = parent.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// The menu item of the window's menu bar that has the key.
QAction* menuItem(QMainWindow& window, const QKeySequence& key) {
    auto* bar = qobject_cast<QMenuBar*>(window.menuWidget());
    if (!bar) return nullptr;
    for (QAction* menu : bar->actions())
        if (menu->menu())
            for (QAction* item : menu->menu()->actions())
                if (item->shortcut() == key) return item;
    return nullptr;
}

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

TEST_F(AppDelegateTest, TheSettingsPagesOfTheMainWindowAreWiredToTheApplication) {
    completeOnboarding();
    AppDelegate delegate(launchOf({{"KESSA_OPEN_WINDOW", "configuration"}}), parts());
    delegate.launch();
    MainWindowController& main = *delegate.window();
    ASSERT_NE(main.window(), nullptr);
    auto* configuration = qobject_cast<ConfigurationPage*>(main.view()->page());
    ASSERT_NE(configuration, nullptr);
    EXPECT_EQ(configuration->findChildren<ShortcutRecorder*>().size(), 4);
    // The update card reads the delegate's controller: this build does not check.
    ASSERT_NE(child<QWidget>(*configuration, "updates"), nullptr);
    EXPECT_EQ(configuration->findChild<Switch*>("checksAutomatically"), nullptr);
    test::savePicture(*main.window(), "shell-configuration");

    QTest::mouseClick(child<ChoiceCard>(*configuration, "recorderStyle.Mini"), Qt::LeftButton);
    child<QComboBox>(*configuration, "keepRecordingsFor")->activated(1);
    QTest::mouseClick(child<QAbstractButton>(*configuration, "advancedSettings"), Qt::LeftButton);
    EXPECT_TRUE(main.navigation().advancedSettings());
    auto* advanced = qobject_cast<ConfigurationPage*>(main.view()->page());
    ASSERT_NE(advanced, nullptr);
    EXPECT_TRUE(advanced->showsAdvanced());
    QTest::mouseClick(child<Switch>(*advanced, "Paste result text"), Qt::LeftButton);
    const Settings stored = SettingsStore(home).load();
    EXPECT_EQ(stored.recorderStyle, RecorderStyle::mini);
    EXPECT_EQ(stored.keepRecordingsFor, RetentionPeriod::oneDay);
    EXPECT_FALSE(stored.pasteResult);
    EXPECT_EQ(delegate.model()->settings().pasteResult, false);

    main.show(WindowSection::models);
    auto* models = qobject_cast<ModelsPage*>(main.view()->page());
    ASSERT_NE(models, nullptr);
    models->poll();
    EXPECT_EQ(models->status(), delegate.engines()->status());
    // The neural recogniser, PocketSphinx, voice detection and keywords, then the language models.
    EXPECT_EQ(models->entries().size(), 4u + RewriteModel::all().size() + 1u);
    test::savePicture(*main.window(), "shell-models");
    QAbstractButton* install = nullptr;
    for (QAbstractButton* button : models->findChildren<QAbstractButton*>())
        if (button->text().startsWith("Install models (about ")) install = button;
    ASSERT_NE(install, nullptr) << "the engines have no models here: the page offers them";
    install->click();
    EXPECT_TRUE(test::waitUntil([&] { return installs > 0; }, 5000));
}

TEST_F(AppDelegateTest, OurWindowsCarryTheMainMenuAndItsKeysReachTheApplication) {
    completeOnboarding();
    AppDelegate delegate(launchOf({{"KESSA_OPEN_WINDOW", "sound"}}), parts());
    delegate.launch();
    QMainWindow& window = *delegate.window()->window();
    auto* bar = qobject_cast<QMenuBar*>(window.menuWidget());
    ASSERT_NE(bar, nullptr);
    QStringList titles;
    for (QAction* menu : bar->actions()) titles << menu->text();
    EXPECT_EQ(titles, QStringList({"Kessa Dev", "Edit", "Window"}));
    // The view keeps its whole size under the bar.
    EXPECT_EQ(delegate.window()->view()->size(), QSize(MainView::kWidth, MainView::kHeight));

    // A meeting's window carries the same menus.
    const std::string meeting = delegate.meetings()->store().createMeeting(
        "us.zoom.xos", std::string("Weekly"), std::chrono::system_clock::now());
    delegate.meetingWindows()->show(meeting);
    MeetingWindow* shown = delegate.meetingWindows()->window(meeting);
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(qobject_cast<QMenuBar*>(shown->menuWidget()), nullptr);
    EXPECT_NE(menuItem(*shown, QKeySequence("Ctrl+Q")), nullptr);

    QAction* settings = menuItem(window, QKeySequence("Ctrl+,"));
    ASSERT_NE(settings, nullptr);
    settings->trigger();
    EXPECT_EQ(delegate.window()->navigation().section(), WindowSection::home);
    QAction* quit = menuItem(window, QKeySequence("Ctrl+Q"));
    ASSERT_NE(quit, nullptr);
    quit->trigger();
    EXPECT_EQ(terminations, std::vector<int>{0});
}

TEST_F(AppDelegateTest, AReopenBringsBackAMinimisedMainWindow) {
    completeOnboarding();
    AppDelegate delegate(launchOf(), parts());
    delegate.launch();
    QMainWindow& window = *delegate.window()->window();
    ASSERT_TRUE(window.isVisible());
    delegate.window()->navigation().go(WindowSection::vocabulary);
    window.showMinimized();
    ASSERT_TRUE(window.isMinimized());
    delegate.reopen();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
    // Nothing was visible: the main window opens at home.
    EXPECT_EQ(delegate.window()->navigation().section(), WindowSection::home);

    // The tray's items come the same way.
    window.showMinimized();
    delegate.window()->show(WindowSection::history);
    EXPECT_FALSE(window.isMinimized());
}

TEST_F(AppDelegateTest, EveryControlOfTheSettingsPagesDrawsInTheDesignFont) {
    applyDesign();
    completeOnboarding();
    AppDelegate delegate(launchOf({{"KESSA_OPEN_WINDOW", "configuration"}}), parts());
    delegate.launch();
    const QString family = Design::satoshi(kControlFontSize, Design::Weight::regular).family();
    for (const bool advanced : {false, true}) {
        delegate.window()->navigation().setAdvancedSettings(advanced);
        QWidget& page = *delegate.window()->view()->page();
        const auto combos = page.findChildren<QComboBox*>();
        ASSERT_FALSE(combos.isEmpty());
        for (QComboBox* combo : combos)
            EXPECT_EQ(combo->font().family(), family) << combo->objectName().toStdString();
    }
    delegate.window()->show(WindowSection::models);
    // Push buttons and the design's capsules: the buttons that draw their text in the widget's font.
    QList<QAbstractButton*> buttons;
    for (QAbstractButton* button : delegate.window()->view()->page()->findChildren<QAbstractButton*>())
        if (qobject_cast<QPushButton*>(button) || button->inherits("kessa::PillButton")) buttons << button;
    ASSERT_FALSE(buttons.isEmpty());
    // A capsule's label is the design's face at its own weight.
    QStringList faces;
    for (Design::Weight weight : {Design::Weight::light, Design::Weight::regular, Design::Weight::medium,
                                  Design::Weight::bold})
        faces << Design::satoshi(kControlFontSize, weight).family();
    for (QAbstractButton* button : buttons)
        EXPECT_TRUE(faces.contains(button->font().family()))
            << button->text().toStdString() << " draws in " << button->font().family().toStdString();
    auto* bar = qobject_cast<QMenuBar*>(delegate.window()->window()->menuWidget());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->font().family(), family);
}

TEST_F(AppDelegateTest, ThePagesFitTheWindowTheyOpenIn) {
    applyDesign();
    completeOnboarding();
    for (const char* section : {"models", "configuration"}) {
        AppDelegate delegate(launchOf({{"KESSA_OPEN_WINDOW", section}}), parts());
        delegate.launch();
        QMainWindow& window = *delegate.window()->window();
        QWidget& page = *delegate.window()->view()->page();
        test::settle(500);
        const QRect placed(page.mapTo(&window, QPoint()), page.size());
        EXPECT_LE(placed.right(), window.width() - 20) << section << " is cut at the right";
        test::savePicture(window, QString("shell-opened-") + section);
    }
}

}  // namespace
}  // namespace kessa
