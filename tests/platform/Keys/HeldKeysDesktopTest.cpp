// A combination another X client took first: our grab is refused with BadAccess, and the settings page's
// shortcut row and onboarding's key step say so, until another shortcut is chosen or the other client
// lets go. The other client is a process of its own, as a window manager would be.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QVBoxLayout>
#include <memory>

#include "Kessa/Dictation/HotkeyMonitor.h"
#include "Kessa/Onboarding/OnboardingView.h"
#include "Kessa/Onboarding/OnboardingWindowController.h"
#include "Kessa/Platform/HeldKeys.h"
#include "Kessa/Platform/HotkeyPause.h"
#include "Kessa/Platform/Permissions.h"
#include "Kessa/Platform/X11GlobalKeys.h"
#include "Kessa/State/KessaModel.h"
#include "Kessa/Window/Orlet/OrletRow.h"
#include "Kessa/Windows/ConfigurationPage.h"
#include "KessaCore/Base/Log.h"
#include "KessaCore/Model/ModeStore.h"
#include "KessaCore/Model/SettingsStore.h"
#include "platform/Keys/DesktopApplication.h"
#include "support/BuildPaths.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

using namespace std::chrono_literals;
using test::settle;
using test::waitFor;

// The X key code of Space, and the core masks of Control and Mod1 (Alt) of the PC keyboard map.
constexpr unsigned kSpace = 65, kControlMask = 1u << 2, kAltMask = 1u << 3;
const std::string kTakenWarning = "Another program already uses Ctrl+Alt+Space. Choose another shortcut.";

// The other client: holds Ctrl+Alt+Space from start to stop.
class KeyHolder {
  public:
    KeyHolder() {
        process_.start(QString(kessa::test::paths::keyHolder),
                       {QString::number(kSpace), QString::number(kControlMask | kAltMask)});
        held_ = process_.waitForStarted(5000) && process_.waitForReadyRead(5000) &&
                process_.readAllStandardOutput().contains("held");
    }
    ~KeyHolder() { stop(); }
    bool held() const { return held_; }
    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

  private:
    QProcess process_;
    bool held_ = false;
};

class NoMicrophone : public OnboardingMicrophone {
  public:
    std::optional<std::string> start(const std::optional<std::string>&) override { return std::nullopt; }
    void stop() override {}
};

void savePicture(QWidget& widget, const QString& name) {
    QDir().mkpath(QString(kessa::test::paths::testPictures));
    widget.grab().save(QString(kessa::test::paths::testPictures) + QLatin1Char('/') + name +
                       QStringLiteral(".png"));
}

class HeldKeysDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setLogSink([this](const std::string& line) { logged.push_back(line); });
        home.prepare();
        model = std::make_unique<KessaModel>(
            home, SettingsStore(home).load(), ModeStore(home).load().modes,
            LoginItem(temp / "config" / "autostart" / "kessa.desktop", "/usr/bin/kessa", "Kessa"));
        keys = X11GlobalKeys::open();
        ASSERT_TRUE(keys);
        monitor = std::make_unique<HotkeyMonitor>(*keys);
        // As the dictation controller does: every settings change applies the shortcuts again.
        QObject::connect(model.get(), &KessaModel::settingsChanged, model.get(),
                         [this] { monitor->apply(model->settings().shortcuts); });
    }
    void TearDown() override {
        monitor.reset();
        keys.reset();
        setLogSink(nullptr);
    }

    bool refusedInLog() const {
        for (const std::string& line : logged)
            if (line == "Kessa could not register the toggleRecording shortcut: X error 10") return true;
        return false;
    }

    test::TempFolder temp;
    KessaHome home{temp / "home"};
    std::unique_ptr<KessaModel> model;
    std::unique_ptr<X11GlobalKeys> keys;
    std::unique_ptr<HotkeyMonitor> monitor;
    std::vector<std::string> logged;
};

TEST_F(HeldKeysDesktopTest, TheShortcutRowSaysTheCombinationIsTakenUntilAnotherIsChosen) {
    KeyHolder holder;
    ASSERT_TRUE(holder.held());
    monitor->apply(model->settings().shortcuts);
    EXPECT_TRUE(refusedInLog());
    EXPECT_TRUE(HeldKeys::shared().holds(Shortcuts::defaults().toggleRecording));
    EXPECT_FALSE(HeldKeys::shared().holds(Shortcuts::defaults().changeMode));

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* page = new ConfigurationPage(*model, {[] { return false; }, [](bool) {}}, nullptr);
    column->addWidget(page);
    window.resize(720, 640);
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.isVisible(); }));
    settle(200ms);
    OrletRow* toggle = page->shortcutRowTitled(QStringLiteral("Toggle Recording"));
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->subtitleLabel()->text().toStdString(), kTakenWarning);
    EXPECT_TRUE(toggle->subtitleLabel()->isVisible());
    EXPECT_EQ(page->shortcutRowTitled(QStringLiteral("Change mode"))->subtitleLabel()->text(),
              QStringLiteral("Activates the mode switcher"));
    savePicture(window, QStringLiteral("configuration-shortcut-taken"));

    // Another combination is free: the row goes back to its subtitle and the keys work.
    model->update([](Settings& s) { s.shortcuts.toggleRecording = Trigger::key(49, KeyModifiers::option); });
    ASSERT_TRUE(
        waitFor([&] { return !HeldKeys::shared().holds(model->settings().shortcuts.toggleRecording); }));
    EXPECT_TRUE(HeldKeys::shared().all().empty());
    EXPECT_EQ(toggle->subtitleLabel()->text(), QStringLiteral("Starts and stops recordings"));
    savePicture(window, QStringLiteral("configuration-shortcut-free"));
}

TEST_F(HeldKeysDesktopTest, ACombinationTakenWhileOursWerePausedWarnsOnTheKeyStep) {
    monitor->apply(model->settings().shortcuts);
    ASSERT_TRUE(HeldKeys::shared().all().empty());
    ASSERT_FALSE(refusedInLog());

    OnboardingActions actions;
    actions.engineStatus = [] { return Engines::Status::ready(); };
    actions.installModels = [] {};
    actions.practice = [](std::function<void(const std::string&)>) {};
    OnboardingParts parts;
    parts.permissions = systemPermissions();
    parts.microphone = [] { return std::make_unique<NoMicrophone>(); };
    parts.microphones = [] { return std::vector<AudioDevices::Input>{}; };
    OnboardingWindowController onboarding(*model, actions, parts);
    onboarding.show(OnboardingStep::holdKey);
    ASSERT_TRUE(waitFor([&] { return onboarding.window() && onboarding.window()->isVisible(); }));
    settle(300ms);
    EXPECT_EQ(onboarding.view()->underArea(), nullptr);

    // While a shortcut is recorded our keys are let go; another program takes one meanwhile.
    {
        auto hold = HotkeyPause::shared().hold();
        KeyHolder holder;
        ASSERT_TRUE(holder.held());
        hold.reset();
        EXPECT_TRUE(HeldKeys::shared().holds(Shortcuts::defaults().toggleRecording));
        // The step reads the list once a second.
        ASSERT_TRUE(waitFor([&] { return onboarding.view()->underArea() != nullptr; }, 5s));
        auto* warning = qobject_cast<QLabel*>(onboarding.view()->underArea());
        ASSERT_TRUE(warning);
        EXPECT_EQ(warning->text().toStdString(), kTakenWarning);
        EXPECT_TRUE(warning->isVisible());
        savePicture(*onboarding.window(), QStringLiteral("onboarding-key-taken"));
        holder.stop();
    }
    // Once the other program is gone, the next time the keys are taken they are ours again.
    EXPECT_TRUE(waitFor([&] {
        HotkeyPause::shared().hold().reset();
        return HeldKeys::shared().all().empty();
    }));
    ASSERT_TRUE(waitFor([&] { return onboarding.view()->underArea() == nullptr; }, 5s));
}

}  // namespace
}  // namespace kessa
