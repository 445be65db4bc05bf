// The real kessa with the full-size random neural model: a dictation with the push-to-talk key held
// while a voice plays into the virtual microphone. The record it keeps must hold the text the runtime
// gives for the audio it kept, word for word, and History's details must name the neural recogniser.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "Kessa/Engines/Speech/ParakeetTranscriber.h"
#include "KessaCore/Audio/WAV.h"
#include "KessaCore/History/RecordingMeta.h"
#include "program/speech/NeuralProgram.h"
#include "support/XTestKeys.h"

namespace kessa::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr unsigned kSuperR = 134;

// The one recording folder that has its record, once it is there.
std::optional<fs::path> savedRecording(const KessaHome& home) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(home.recordings(), error))
        if (fs::exists(entry.path() / "meta.json")) return entry.path();
    return std::nullopt;
}

class NeuralDictationTest : public NeuralProgramTest {
  protected:
    void SetUp() override {
        NeuralProgramTest::SetUp();
        if (HasFatalFailure()) return;
        Settings settings;
        settings.activeModeKey = "voice-to-text";
        settings.shortcuts.pushToTalk = Trigger::modifier(ModifierKey::rightCommand);
        saveSettings(settings);
    }

    // History from the tray, the row's menu, its Details: the scene with the details shown.
    std::optional<Scene> openDetails(const DesktopUser& user) {
        if (!user.chooseTrayItem("History…")) return std::nullopt;
        const auto historyList = [](const Scene& scene) -> const SceneWidget* {
            const SceneWindow* main = scene.titled("Kessa");
            const SceneWidget* page =
                main ? main->find([](const SceneWidget& w) { return w.className == "kessa::HistoryPage"; }) : nullptr;
            const SceneWidget* list = page ? main->find([&](const SceneWidget& w) {
                return w.className == "QListView" && w.visible() && main->within(w, *page);
            })
                                           : nullptr;
            // The day's header, then the dictation.
            return list && list->items.size() >= 2 ? list : nullptr;
        };
        const std::optional<Scene> history =
            user.waitFor([&](const Scene& scene) { return historyList(scene) != nullptr; });
        if (!history) {
            ADD_FAILURE() << "History shows no row";
            return std::nullopt;
        }
        runOnSession("xdotool", {"windowactivate", "--sync", QString::number(history->titled("Kessa")->winId)});
        user.click(boxOf(historyList(*history)->items[1]["rect"]).center(), 3);
        const std::optional<Scene> menu =
            user.waitFor([](const Scene& scene) { return scene.menu() != nullptr; }, 20s);
        QStringList items;
        if (!menu || !user.chooseMenuItem(*menu, "Details", &items)) {
            ADD_FAILURE() << "the row's menu has no Details (it has " << items.join(", ").toStdString() << ")";
            return std::nullopt;
        }
        const auto shown = [](const Scene& scene) {
            const SceneWindow* main = scene.titled("Kessa");
            const SceneWidget* details = main ? main->named("recordingDetails") : nullptr;
            return details && details->visible();
        };
        if (!user.waitFor(shown)) {
            ADD_FAILURE() << "the details did not open";
            return std::nullopt;
        }
        // The panel slides in.
        std::this_thread::sleep_for(1500ms);
        return user.waitFor(shown, 20s);
    }
};

TEST_F(NeuralDictationTest, TheKeptRawTextIsTheRuntimesTextForTheKeptAudio) {
    TrayHost tray;
    ASSERT_TRUE(tray.started()) << "the tray host did not start";
    Feeder feeder("vmic", 16000);
    const auto speech = joined({silence(0.5), speak("please send the report to the whole team today"), silence(0.4)});
    std::optional<fs::path> recording;
    {
        Program kessa({}, environment(), folder / "kessa.log");
        ASSERT_GT(kessa.pid(), 0);
        bool ended = false;
        const DesktopUser user(probeSocket(), [&] {
            if (!ended && kessa.wait(0ms)) ended = true;
            return !ended;
        });
        ASSERT_TRUE(waitForProbe()) << log();
        std::this_thread::sleep_for(2s);
        ASSERT_TRUE(sendKey(kSuperR, true));
        std::this_thread::sleep_for(1s);
        feeder.queue(speech);
        EXPECT_TRUE(waitFor([&] { return feeder.queueEmpty(); }, 60s));
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(sendKey(kSuperR, false));
        // The first dictation loads 1.2 GB and runs 24 full-size layers: long on a busy machine.
        ASSERT_TRUE(waitFor(
            [&] {
                recording = savedRecording(home);
                return recording.has_value();
            },
            1500s))
            << "no dictation was kept\n"
            << log();

        // The details of the row in History name the recogniser that ran, whole.
        const std::optional<Scene> details = openDetails(user);
        ASSERT_TRUE(details) << log();
        const SceneWindow* main = details->titled("Kessa");
        const SceneWidget* panel = main->named("recordingDetails");
        const SceneWidget* name = main->find([&](const SceneWidget& widget) {
            return widget.text.contains("Parakeet") && main->within(widget, *panel);
        });
        ASSERT_TRUE(name) << "the details name no neural recogniser";
        EXPECT_EQ(name->text, kRecogniser);
        EXPECT_TRUE(name->cut.isEmpty()) << name->cut.toStdString();
        EXPECT_TRUE(name->shown.contains(name->textRect))
            << "the name is drawn in part: needs " << name->textRect.width() << " x " << name->textRect.height()
            << " px, shows " << name->shown.width() << " x " << name->shown.height();
        user.picture(main->rect, "neural-history-details");
        EXPECT_TRUE(user.scene().has_value()) << "kessa ended\n" << log();
    }

    const RecordingMeta meta = RecordingMeta::fromJSON(readAll(*recording / "meta.json"));
    EXPECT_NE(meta.outcome.kind, Outcome::Kind::noVoice) << "the program heard no voice";
    EXPECT_NE(meta.outcome.kind, Outcome::Kind::failed) << meta.outcome.reason.value_or("");
    ASSERT_FALSE(meta.rawText.empty()) << "the neural model gave no text\n" << log();
    EXPECT_EQ(meta.recogniser.value_or("none"), kRecogniser);

    // The program transcribed the samples the file keeps, so the runtime alone must give its text
    // exactly: on this random model, whose best outputs often lead the second by thousandths, any
    // other sample, feature or partly computed product changes it.
    const auto audio = WAV::decode(readAll(*recording / "output.wav"));
    ASSERT_TRUE(audio) << "the kept audio is no readable WAV";
    ParakeetTranscriber runtime(models);
    const SpeechTranscript alone = runtime.transcribe(audio->samples, std::nullopt, {});
    EXPECT_EQ(meta.rawText, alone.text);
    RecordProperty("rawText", meta.rawText);
    std::printf("kept raw text: \"%s\"\n", meta.rawText.c_str());
}

}  // namespace
}  // namespace kessa::test
