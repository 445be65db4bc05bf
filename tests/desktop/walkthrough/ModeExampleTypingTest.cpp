// The real kessa's mode editor typed into as the user typed: from the main window's sidebar to the
// Modes page, a mode opened from its card (one of the user's own, and a built-in one turned Custom)
// and renamed in the header, an example added and its spoken input typed until it wraps, every letter
// a key of the X server at 15, 30 and 45 ms a key, the fast ones rolled as a typist's. Both fields are
// read back from the saved mode file, and the focus from kessa's window inspector.
#include <gtest/gtest.h>

#include <QTest>
#include <chrono>
#include <string>

#include "KessaCore/Model/ModeStore.h"
#include "platform/Dictation/SoundSession.h"
#include "support/RunningKessa.h"
#include "support/XTestKeys.h"

namespace kessa::test {
namespace {

using namespace std::chrono_literals;

const QString kMainTitle = "Kessa";

constexpr unsigned kControlL = 37, kA = 38;

class ModeExampleTypingTest : public RunningKessaTest {
  protected:
    void SetUp() override {
        enterSoundSession();
        keys = std::make_unique<XTestKeys>();
        // As the user has it: a tray, the speech models installed, onboarding done.
        startTray();
        installModels();
        updateSettings({{"onboardingCompleted", true}});
    }

    // A mode of the user's own, no examples yet, saved before kessa starts.
    void addMode(const std::string& key, const std::string& name) {
        Mode mode = ModeStore(home).load().modes.front();
        mode.key = key;
        mode.name = name;
        mode.preset = ModePreset::custom;
        mode.instructions.clear();
        mode.examples.clear();
        mode.shortcut.reset();
        mode.activationApps.clear();
        mode.activationSites.clear();
        ModeStore(home).save(mode);
    }

    std::optional<Mode> stored(const std::string& key) const {
        for (const Mode& mode : ModeStore(home).load().modes)
            if (mode.key == key) return mode;
        return std::nullopt;
    }

    static const SceneWidget* shown(const Scene& scene,
                                    const std::function<bool(const SceneWidget&)>& match) {
        const SceneWindow* window = scene.titled(kMainTitle);
        return window ? window->find(match) : nullptr;
    }
    static const SceneWidget* field(const Scene& scene, const QString& label) {
        return shown(scene, [&](const SceneWidget& widget) {
            return widget.className == "QPlainTextEdit" && widget.text == label;
        });
    }

    // Waits for the widget `find` gives and clicks it; false, with what is shown, when it never came.
    bool clickOn(const std::function<const SceneWidget*(const Scene&)>& find, const std::string& what) {
        const std::optional<Scene> now = waitFor([&](const Scene& scene) { return find(scene) != nullptr; });
        if (!now) {
            QStringList seen;
            if (const std::optional<Scene> last = scene())
                for (const SceneWindow& window : last->windows) {
                    seen << window.title + ":";
                    for (const SceneWidget& widget : window.widgets)
                        if (widget.visible() && !widget.text.isEmpty())
                            seen << widget.className + "=" + widget.text;
                }
            ADD_FAILURE() << what << " is not shown; kessa shows " << seen.join(", ").toStdString();
            return false;
        }
        click(*find(*now));
        return true;
    }

    std::unique_ptr<XTestKeys> keys;
};

TEST_F(ModeExampleTypingTest, FastTypingAfterARenameStaysInTheSpokenInputAsItWraps) {
    struct Case {
        std::string key;
        std::string name;
        std::string renamed;
        std::chrono::milliseconds perKey;
        bool rolling;
        // A built-in mode, whose examples show once its preset is Custom.
        bool builtIn = false;
    };
    const std::vector<Case> cases = {{"standup", "Standup", "Standup notes", 15ms, true},
                                     {"retro", "Retro", "Retro notes", 45ms, false},
                                     {"message", "Message", "My messages", 30ms, true, true}};
    for (const Case& typed : cases)
        if (!typed.builtIn) addMode(typed.key, typed.name);
    startKessa({{"KESSA_OPEN_WINDOW", "home"}});
    const std::optional<Scene> opened =
        waitFor([](const Scene& scene) { return scene.titled(kMainTitle) != nullptr; });
    ASSERT_TRUE(opened) << "the main window is not shown";
    runOnSession("xdotool", {"windowactivate", "--sync", QString::number(opened->titled(kMainTitle)->winId)});
    const std::string said =
        "So um, the meeting with the Design team moved to Thursday afternoon at three, and we still need the "
        "budget numbers from Ingrid before Friday.";

    for (const Case& typed : cases) {
        SCOPED_TRACE(typed.name + " at " + std::to_string(typed.perKey.count()) + " ms a key");
        // The Modes row of the sidebar, then the mode's card.
        ASSERT_TRUE(clickOn(
            [](const Scene& scene) {
                return shown(scene, [](const SceneWidget& widget) {
                    return widget.className == "kessa::SidebarRow" && widget.text == "Modes";
                });
            },
            "the sidebar's Modes row"));
        const QString name = QString::fromStdString(typed.name);
        ASSERT_TRUE(clickOn(
            [&](const Scene& scene) {
                return shown(scene, [&](const SceneWidget& widget) {
                    return widget.className == "kessa::ModeCard" && widget.text == name;
                });
            },
            "the card of " + typed.name));
        ASSERT_TRUE(clickOn(
            [](const Scene& scene) {
                return shown(scene, [](const SceneWidget& widget) { return widget.name == "modeName"; });
            },
            "the name field"));
        keys->send(kControlL, true);
        keys->send(kA, true);
        keys->send(kA, false);
        keys->send(kControlL, false);
        ASSERT_TRUE(keys->type(typed.renamed, typed.perKey, typed.rolling));
        if (typed.builtIn) {
            ASSERT_TRUE(clickOn(
                [](const Scene& scene) {
                    return shown(scene, [](const SceneWidget& widget) {
                        return widget.className == "QComboBox" && widget.text == "Preset";
                    });
                },
                "the preset picker"));
            // Custom is the picker's last choice.
            key("End");
            key("Return");
            ASSERT_TRUE(waitFor([](const Scene& scene) {
                return shown(scene, [](const SceneWidget& widget) {
                    return widget.className == "QComboBox" && widget.text == "Preset" &&
                           widget.value == "Custom";
                });
            })) << "the preset did not become Custom";
        }
        ASSERT_TRUE(clickOn(
            [](const Scene& scene) {
                return shown(scene, [](const SceneWidget& widget) { return widget.text == "Add example"; });
            },
            "Add example"));
        ASSERT_TRUE(
            clickOn([](const Scene& scene) { return field(scene, "Spoken input"); }, "the spoken input"));
        ASSERT_TRUE(keys->type(said, typed.perKey, typed.rolling));

        // Every key has reached kessa once the saved text is whole (or never will be).
        const auto saved = [&] {
            const std::optional<Mode> mode = stored(typed.key);
            return mode && mode->examples.size() == 1 &&
                   mode->examples[0].input.size() + mode->examples[0].output.size() >= said.size();
        };
        EXPECT_TRUE(QTest::qWaitFor(saved, 30000));
        const std::optional<Mode> mode = stored(typed.key);
        ASSERT_TRUE(mode);
        EXPECT_EQ(mode->name, typed.renamed);
        ASSERT_EQ(mode->examples.size(), 1u);
        EXPECT_EQ(mode->examples[0].input, said);
        EXPECT_EQ(mode->examples[0].output, "");
        const std::optional<Scene> now = scene();
        ASSERT_TRUE(now);
        const SceneWidget* spoken = field(*now, "Spoken input");
        const SceneWidget* output = field(*now, "Output");
        ASSERT_TRUE(spoken && output);
        EXPECT_TRUE(spoken->focused) << "the focus left the spoken input";
        EXPECT_GT(spoken->rect.height(), output->rect.height()) << "the spoken input never wrapped";
        QDir().mkpath(kessa::test::paths::testPictures);
        screen().save(
            QString("%1/mode-example-typed-%2ms.png").arg(kessa::test::paths::testPictures).arg(typed.perKey.count()));

        ASSERT_TRUE(clickOn(
            [](const Scene& scene) {
                return shown(scene, [](const SceneWidget& widget) { return widget.name == "back"; });
            },
            "the back button"));
    }
}

}  // namespace
}  // namespace kessa::test
