// Real speech for the speech tests and the benchmark: sentences spoken by Debian's flite voices,
// the packaged PocketSphinx recordings, a data folder whose "Models" link to the packaged model,
// and a small word error rate.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Kessa/Engines/Speech/VocabularyBooster.h"
#include "KessaCore/Base/PrivateFiles.h"
#include "KessaCore/Model/KessaHome.h"
#include "KessaCore/Model/LocalModels.h"
#include "KessaCore/TextRules/WordErrorRate.h"

extern char** environ;

namespace kessa::test {

inline const std::filesystem::path kPackagedModel = "/usr/share/pocketsphinx/model/en-us";
inline const std::filesystem::path kPackagedRecordings = "/usr/share/pocketsphinx/test/data";

// 16-bit PCM mono WAV bytes to float samples; throws on anything else.
inline std::vector<float> readWav(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        throw std::runtime_error("not a WAV file: " + file.string());
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            std::vector<float> samples(std::min<size_t>(size, bytes.size() - at - 8) / 2);
            for (size_t i = 0; i < samples.size(); ++i) {
                int16_t value = 0;
                std::memcpy(&value, bytes.data() + at + 8 + 2 * i, 2);
                samples[i] = static_cast<float>(value) / 32768.0f;
            }
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    throw std::runtime_error("no data in WAV file: " + file.string());
}

// Headerless 16-bit little-endian PCM.
inline std::vector<float> readRaw(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        int16_t value = 0;
        std::memcpy(&value, bytes.data() + 2 * i, 2);
        samples[i] = static_cast<float>(value) / 32768.0f;
    }
    return samples;
}

// The sentence spoken by a flite voice ("slt", "kal16", "rms", "awb"), 16 kHz mono.
inline std::vector<float> speak(const std::string& text, const std::string& voice = "slt") {
    static int counter = 0;
    const auto file = std::filesystem::temp_directory_path() / ("kessa-flite-" + std::to_string(::getpid()) +
                                                                "-" + std::to_string(counter++) + ".wav");
    std::vector<std::string> arguments = {"flite", "-voice", voice, "-t", text, "-o", file.string()};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, "flite", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("flite could not start");
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("flite failed");
    auto samples = readWav(file);
    std::filesystem::remove(file);
    return samples;
}

// The samples without the quiet flite puts before and after a sentence.
inline std::vector<float> withoutSilenceAround(const std::vector<float>& samples) {
    const auto loud = [](float s) { return std::abs(s) > 0.01f; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    return first < last ? std::vector<float>(first, last) : samples;
}

inline std::vector<float> silence(double seconds) {
    return std::vector<float>(static_cast<size_t>(seconds * 16000), 0.0f);
}

inline std::vector<float> whiteNoise(double seconds, float level, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, level);
    std::vector<float> samples(static_cast<size_t>(seconds * 16000));
    for (auto& s : samples) s = normal(random);
    return samples;
}

inline std::vector<float> joined(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> list;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        std::string cleaned;
        for (char c : word)
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'')
                cleaned += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!cleaned.empty()) list.push_back(cleaned);
    }
    return list;
}

// Word error rate: word-level Levenshtein distance over the reference's length.
inline double wordErrorRate(const std::string& reference, const std::string& hypothesis) {
    const auto a = words(reference), b = words(hypothesis);
    if (a.empty()) return b.empty() ? 0.0 : 1.0;
    return static_cast<double>(editDistance(a, b)) / static_cast<double>(a.size());
}

// Fills the "Models" folders of a data folder from the packaged model, by links, as the installer
// adopts them.
inline void installPackagedSpeech(const KessaHome& home, bool withBooster = true) {
    namespace fs = std::filesystem;
    const LocalModels models(home, "mlx-community/Qwen3-0.6B-4bit");
    const auto linkModel = [](const fs::path& folder, bool withLanguageModel) {
        fs::create_directories(folder);
        fs::create_directory_symlink(kPackagedModel / LocalModels::kAcousticModelFolder,
                                     folder / LocalModels::kAcousticModelFolder);
        fs::create_symlink(kPackagedModel / LocalModels::kDictionaryFile,
                           folder / LocalModels::kDictionaryFile);
        if (withLanguageModel)
            fs::create_symlink(kPackagedModel / LocalModels::kLanguageModelFile,
                               folder / LocalModels::kLanguageModelFile);
    };
    linkModel(models.parakeetDirectory(), true);
    PrivateFiles::makeDirectory(models.vadDirectory());
    PrivateFiles::write("{\n  \"likelihood\": 1\n}\n",
                        models.vadDirectory() / LocalModels::kVoiceDetectorFile);
    if (withBooster) {
        linkModel(models.boosterDirectory(), false);
        PrivateFiles::write(VocabularyBooster::defaultSettingsFile(),
                            models.boosterDirectory() / LocalModels::kBoosterSettingsFile);
    }
}

}  // namespace kessa::test
