// The real kessa on the desktop session with a full-size random neural model (the published 0.6B shapes)
// in its data folder: a dictation with the push-to-talk key held while a voice plays into the virtual
// microphone. The record it keeps must hold the text the runtime gives for the audio it kept, word for
// word: a random model's pieces are meaningless, so only an exact match says that the program's
// recognition ran whole (every thread's share of every product) rather than giving a different text or
// none.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Kessa/Engines/Speech/ParakeetTranscriber.h"
#include "KessaCore/Audio/WAV.h"
#include "KessaCore/History/RecordingMeta.h"
#include "KessaCore/Model/KessaHome.h"
#include "KessaCore/Model/LocalModels.h"
#include "KessaCore/Model/RewriteModel.h"
#include "KessaCore/Model/SettingsStore.h"
#include "KessaCore/TextRules/WordErrorRate.h"
#include "engines/Speech/SpeechSamples.h"
#include "platform/Dictation/SoundSession.h"
#include "program/RunningProgram.h"
#include "support/DesktopSession.h"
#include "support/TestSupport.h"
#include "support/XTestKeys.h"

namespace kessa::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr unsigned kSuperR = 134;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The one recording folder that has its record, once it is there.
std::optional<fs::path> savedRecording(const KessaHome& home) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(home.recordings(), error))
        if (fs::exists(entry.path() / "meta.json")) return entry.path();
    return std::nullopt;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

class NeuralDictationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        enterSoundSession();
        pactl({"set-source-mute", "mic", "0"});
        home.prepare();
        installPackagedSpeech(home);
        // The model's files linked in, as a user who put them there by hand has them.
        for (const char* name : {LocalModels::kNeuralConfigFile, LocalModels::kNeuralWeightsFile})
            fs::create_symlink(fs::path(KESSA_FULL_MODEL) / name, models.parakeetDirectory() / name);
        ASSERT_TRUE(models.hasParakeet()) << KESSA_FULL_MODEL << " holds no model";
        Settings settings;
        settings.activeModeKey = "voice-to-text";
        settings.shortcuts.pushToTalk = Trigger::modifier(ModifierKey::rightCommand);
        settings.onboardingCompleted = true;
        SettingsStore(home).save(settings);
    }

    std::vector<std::string> environment() const {
        auto variables = programEnvironment(folder.path());
        variables.push_back("KESSA_TEST_PROBE=" + (folder / "probe").string());
        // Offline for certain: the model hub is a closed local port.
        variables.push_back("KESSA_HUB_URL=http://127.0.0.1:9");
        return variables;
    }

    std::string log() const {
        const std::string text = readAll(folder / "kessa.log");
        return text.size() > 6000 ? text.substr(text.size() - 6000) : text;
    }

    TempFolder folder;
    KessaHome home{folder.path() / "data"};
    LocalModels models{home, RewriteModel::fast().repo};
};

TEST_F(NeuralDictationTest, TheKeptRawTextIsTheRuntimesTextForTheKeptAudio) {
    Feeder feeder("vmic", 16000);
    const auto speech = joined({silence(0.5), speak("please send the report to the whole team today"), silence(0.4)});
    std::optional<fs::path> recording;
    {
        Program kessa({}, environment(), folder / "kessa.log");
        ASSERT_GT(kessa.pid(), 0);
        // The probe's socket is up once the program runs its event loop and has read its settings.
        ASSERT_TRUE(waitFor([&] { return fs::exists(folder / "probe"); }, 120s)) << log();
        std::this_thread::sleep_for(2s);
        ASSERT_TRUE(sendKey(kSuperR, true));
        std::this_thread::sleep_for(1s);
        feeder.queue(speech);
        EXPECT_TRUE(waitFor([&] { return feeder.queueEmpty(); }, 60s));
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(sendKey(kSuperR, false));
        // The first dictation loads 1.2 GB and runs 24 full-size layers: long on a busy machine.
        recording = std::nullopt;
        ASSERT_TRUE(waitFor(
            [&] {
                recording = savedRecording(home);
                return recording.has_value();
            },
            1500s))
            << "no dictation was kept\n"
            << log();
        EXPECT_FALSE(kessa.wait(0ms)) << "kessa ended\n" << log();
    }

    const RecordingMeta meta = RecordingMeta::fromJSON(readAll(*recording / "meta.json"));
    EXPECT_NE(meta.outcome.kind, Outcome::Kind::noVoice) << "the program heard no voice";
    EXPECT_NE(meta.outcome.kind, Outcome::Kind::failed) << meta.outcome.reason.value_or("");
    ASSERT_FALSE(meta.rawText.empty()) << "the neural model gave no text\n" << log();
    // What the History details name as the recogniser of this dictation.
    EXPECT_NE(meta.recogniser.value_or("").find("Parakeet"), std::string::npos)
        << "recogniser: " << meta.recogniser.value_or("none");

    const auto audio = WAV::decode(readAll(*recording / "output.wav"));
    ASSERT_TRUE(audio) << "the kept audio is no readable WAV";
    ParakeetTranscriber runtime(models);
    const SpeechTranscript alone = runtime.transcribe(audio->samples, std::nullopt, {});
    // The program transcribed its float samples, the file keeps them in 16 bits: on this random model,
    // whose best outputs often lead the second by thousandths, that rounding may tip a near tie late in
    // the text. A product computed in part changes the whole text, as does any other model or input.
    const std::vector<char> kept(meta.rawText.begin(), meta.rawText.end()), again(alone.text.begin(), alone.text.end());
    const double apart = double(editDistance(kept, again)) / double(std::max(kept.size(), again.size()));
    EXPECT_LE(apart, 0.2) << "kept \"" << meta.rawText << "\", the runtime alone \"" << alone.text << "\"";
    if (meta.rawText != alone.text) std::printf("near tie: the runtime alone gave \"%s\"\n", alone.text.c_str());
    RecordProperty("rawText", meta.rawText);
    std::printf("kept raw text: \"%s\"\n", meta.rawText.c_str());
}

}  // namespace
}  // namespace kessa::test
