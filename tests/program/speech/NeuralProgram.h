// The real kessa on the desktop session with a full-size random neural model (the published 0.6B shapes)
// in its data folder, as a user who put the model's files there by hand has it; the voice comes through
// the virtual microphone. A random model's pieces are meaningless, so only an exact match of the
// program's text with the runtime's own transcript of the kept audio says that the program's
// recognition ran whole (every thread's share of every product) rather than giving a different text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "KessaCore/Model/KessaHome.h"
#include "KessaCore/Model/LocalModels.h"
#include "KessaCore/Model/RewriteModel.h"
#include "KessaCore/Model/SettingsStore.h"
#include "engines/Speech/SpeechSamples.h"
#include "platform/Dictation/SoundSession.h"
#include "program/RunningProgram.h"
#include "program/speech/DesktopUser.h"
#include "support/BuildPaths.h"
#include "support/TestSupport.h"

namespace kessa::test {

inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class NeuralProgramTest : public ::testing::Test {
  protected:
    // The name the program gives the full-size multilingual model.
    static constexpr const char* kRecogniser = "Parakeet TDT 0.6B v3";

    void SetUp() override {
        enterSoundSession();
        pactl({"set-source-mute", "mic", "0"});
        home.prepare();
        installPackagedSpeech(home);
        for (const char* name : {LocalModels::kNeuralConfigFile, LocalModels::kNeuralWeightsFile})
            std::filesystem::create_symlink(std::filesystem::path(kessa::test::paths::fullModel) / name,
                                            models.parakeetDirectory() / name);
        ASSERT_TRUE(models.hasParakeet()) << kessa::test::paths::fullModel << " holds no model";
    }

    void saveSettings(Settings settings) {
        settings.onboardingCompleted = true;
        SettingsStore(home).save(settings);
    }

    std::vector<std::string> environment() const {
        auto variables = programEnvironment(folder.path());
        variables.push_back("KESSA_TEST_PROBE=" + probeSocket().toStdString());
        // Offline for certain: the model hub is a closed local port.
        variables.push_back("KESSA_HUB_URL=http://127.0.0.1:9");
        return variables;
    }

    QString probeSocket() const { return QString::fromStdString((folder / "probe").string()); }

    std::string log() const {
        const std::string text = readAll(folder / "kessa.log");
        return text.size() > 6000 ? text.substr(text.size() - 6000) : text;
    }

    // The program's window inspector is up once it runs its event loop and has read its settings.
    bool waitForProbe() const {
        return waitFor([&] { return std::filesystem::exists(folder / "probe"); }, std::chrono::seconds(120));
    }

    TempFolder folder;
    KessaHome home{folder.path() / "data"};
    LocalModels models{home, RewriteModel::fast().repo};
};

}  // namespace kessa::test
