// Which recogniser the transcriber runs: the neural model when its files are in the model folder and
// fit, else PocketSphinx, else the "not installed" failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <filesystem>
#include <thread>

#include "Kessa/Engines/Speech/ParakeetTranscriber.h"
#include "Kessa/Engines/Speech/RecogniserInfo.h"
#include "KessaCore/Base/PrivateFiles.h"
#include "engines/Speech/Parakeet/ParakeetOracle.h"
#include "engines/Speech/SpeechSamples.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

namespace fs = std::filesystem;
using Recogniser = ParakeetTranscriber::Recogniser;

const char* const kRepo = "mlx-community/Qwen3-0.6B-4bit";

void installVoiceDetector(const LocalModels& models) {
    PrivateFiles::makeDirectory(models.vadDirectory());
    PrivateFiles::write("{\n  \"likelihood\": 1\n}\n", models.vadDirectory() / LocalModels::kVoiceDetectorFile);
}

void installNeural(const LocalModels& models, const std::string& type = "f32") {
    fs::create_directories(models.parakeetDirectory());
    for (const char* name : {LocalModels::kNeuralConfigFile, LocalModels::kNeuralWeightsFile})
        fs::copy_file(test::oracleFolder() / ("model-" + type) / name, models.parakeetDirectory() / name,
                      fs::copy_options::overwrite_existing);
}

const std::vector<float>& sentence() {
    static const std::vector<float> samples = test::joined(
        {test::silence(0.3), test::speak("Please send the quarterly report to the finance team before Friday."),
         test::silence(0.3)});
    return samples;
}

TEST(RecogniserChoice, ACompleteNeuralFolderRunsTheNeuralModelWithoutState) {
    test::TempFolder folder;
    const LocalModels models(KessaHome(folder.path()), kRepo);
    installVoiceDetector(models);
    installNeural(models);
    ASSERT_TRUE(models.hasSpeech());
    ParakeetTranscriber transcriber(models);
    EXPECT_EQ(transcriber.recogniser(), Recogniser::none);
    const SpeechTranscript first = transcriber.transcribe(sentence(), "de", nullptr);
    EXPECT_EQ(transcriber.recogniser(), Recogniser::neural);
    EXPECT_EQ(transcriber.decoderCount(), 0u) << "no PocketSphinx decoder is built";
    ASSERT_FALSE(first.timings.empty()) << "the random model decodes tokens from speech";
    EXPECT_EQ(first.text, joinedText(first.timings));
    for (size_t i = 0; i < first.timings.size(); ++i) {
        EXPECT_GE(first.timings[i].end, first.timings[i].start);
        EXPECT_GE(first.timings[i].confidence, 0.0);
        EXPECT_LE(first.timings[i].confidence, 1.0);
        if (i) {
            EXPECT_GE(first.timings[i].start, first.timings[i - 1].start);
        }
    }
    EXPECT_GE(first.timings.front().start, 0.2) << "times count from the first sample, past the silence";
    // Silence in between, concurrent calls: each equals its lone run.
    EXPECT_TRUE(transcriber.transcribe(test::silence(1.0), std::nullopt, nullptr).text.empty());
    std::vector<SpeechTranscript> results(3);
    {
        std::vector<std::jthread> calls;
        for (auto& result : results)
            calls.emplace_back([&] { result = transcriber.transcribe(sentence(), std::nullopt, nullptr); });
    }
    for (const auto& result : results) EXPECT_EQ(result, first);
    EXPECT_EQ(transcriber.loadCount(), 1);
}

TEST(RecogniserChoice, TheLanguagesAreThoseOfTheModelInUse) {
    test::TempFolder folder;
    const KessaHome home(folder.path());
    const LocalModels models(home, kRepo);
    test::installPackagedSpeech(home, false);
    ParakeetTranscriber sphinx(models);
    sphinx.load();
    EXPECT_EQ(sphinx.supportedLanguages(), std::vector<std::string>{"en"});

    installNeural(models);  // the reference's pieces are Latin letters: an English model
    ParakeetTranscriber english(models);
    english.load();
    ASSERT_EQ(english.recogniser(), Recogniser::neural);
    EXPECT_EQ(english.supportedLanguages(), std::vector<std::string>{"en"});

    // A Cyrillic or Greek piece does not make a model multilingual (English vocabularies have some).
    auto config = nlohmann::json::parse(test::readFile(models.parakeetDirectory() / "config.json"));
    config["joint"]["vocabulary"][3] = "\u2581\u043f\u0440\u0438";
    test::writeFile(models.parakeetDirectory() / "config.json", config.dump());
    ParakeetTranscriber cyrillic(models);
    cyrillic.load();
    EXPECT_EQ(cyrillic.supportedLanguages(), std::vector<std::string>{"en"});

    // The languages the configuration lists decide it.
    config["languages"] = {"en", "de", "uk"};
    test::writeFile(models.parakeetDirectory() / "config.json", config.dump());
    ParakeetTranscriber multilingual(models);
    multilingual.load();
    const auto languages = multilingual.supportedLanguages();
    EXPECT_EQ(languages.size(), 28u);
    EXPECT_NE(std::find(languages.begin(), languages.end(), "uk"), languages.end());
    EXPECT_EQ(languages.front(), "en");
}

TEST(RecogniserChoice, TheFileTypeDoesNotChangeTheTranscript) {
    std::vector<SpeechTranscript> results;
    for (const std::string type : {"f32", "f16", "bf16"}) {
        test::TempFolder folder;
        const LocalModels models(KessaHome(folder.path()), kRepo);
        installVoiceDetector(models);
        installNeural(models, type);
        ParakeetTranscriber transcriber(models);
        results.push_back(transcriber.transcribe(sentence(), std::nullopt, nullptr));
    }
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(results[2], results[0]);
}

TEST(RecogniserChoice, AnIncompleteNeuralFolderLeavesPocketSphinxInUse) {
    test::TempFolder folder;
    const KessaHome home(folder.path());
    const LocalModels models(home, kRepo);
    test::installPackagedSpeech(home, false);
    installNeural(models);
    fs::remove(models.parakeetDirectory() / LocalModels::kNeuralWeightsFile);
    ParakeetTranscriber transcriber(models);
    const auto transcript = transcriber.transcribe(sentence(), "en", nullptr);
    EXPECT_EQ(transcriber.recogniser(), Recogniser::sphinx);
    EXPECT_LE(test::wordErrorRate("Please send the quarterly report to the finance team before Friday.",
                                  transcript.text),
              0.34)
        << transcript.text;
}

TEST(RecogniserChoice, NeuralFilesThatDoNotFitAreLoggedAndPocketSphinxServes) {
    test::TempFolder folder;
    const KessaHome home(folder.path());
    const LocalModels models(home, kRepo);
    test::installPackagedSpeech(home, false);
    installNeural(models);
    auto config = nlohmann::json::parse(test::readFile(models.parakeetDirectory() / "config.json"));
    config["encoder"]["n_layers"] = 3;
    test::writeFile(models.parakeetDirectory() / "config.json", config.dump());
    test::CapturedLog log;
    ParakeetTranscriber transcriber(models);
    transcriber.load();
    EXPECT_EQ(transcriber.recogniser(), Recogniser::sphinx);
    const auto lines = log.lines();
    const std::string sentence =
        "The speech model could not be loaded: the tensor encoder.layers.2.norm_feed_forward1.weight is "
        "missing from model.safetensors. Kessa uses PocketSphinx instead.";
    EXPECT_NE(std::find(lines.begin(), lines.end(), sentence), lines.end()) << testing::PrintToString(lines);

    // Without the fallback the sentence is the load's failure.
    fs::remove_all(models.parakeetDirectory() / LocalModels::kAcousticModelFolder);
    ParakeetTranscriber alone(models);
    try {
        alone.load();
        ADD_FAILURE() << "loaded";
    } catch (const ParakeetTranscriber::NotInstalled&) {
        ADD_FAILURE() << "the files are there, so this is no missing model";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("The speech model could not be loaded: the tensor encoder.layers.2.", 0), 0u);
    }
}

// Writes a value that is not a number over the first element of the file's first float tensor.
void poisonWeights(const fs::path& file) {
    std::string bytes = test::readFile(file);
    std::uint64_t headerSize = 0;
    std::memcpy(&headerSize, bytes.data(), 8);
    const auto header = nlohmann::json::parse(bytes.substr(8, headerSize));
    for (const auto& [name, tensor] : header.items()) {
        if (name == "__metadata__" || tensor["dtype"] != "F32") continue;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        std::memcpy(bytes.data() + 8 + headerSize + tensor["data_offsets"][0].get<size_t>(), &nan, 4);
        test::writeFile(file, bytes);
        return;
    }
    ADD_FAILURE() << "no float tensor in " << file;
}

// Weights that cannot serve leave PocketSphinx in use; the recogniser says why, and marks the files so
// that a later run of the program, or of the installer, knows it too. A load that works clears it.
TEST(RecogniserChoice, NeuralWeightsThatDoNotLoadAreToldAndMarked) {
    struct Damage {
        const char* name;
        std::function<void(const fs::path&)> apply;
        const char* detail;
    };
    const std::vector<Damage> damages = {
        {"not a number", poisonWeights, "holds a value that is not a number."},
        {"cut short",
         [](const fs::path& file) {
             const std::string whole = test::readFile(file);
             test::writeFile(file, whole.substr(0, whole.size() * 2 / 3));
         },
         "lies outside the file."},
        {"garbled", [](const fs::path& file) { test::writeFile(file, std::string(5000, 'k')); },
         "does not fit the file."},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        test::TempFolder folder;
        const KessaHome home(folder.path());
        const LocalModels models(home, kRepo);
        test::installPackagedSpeech(home, false);
        installNeural(models);
        damage.apply(models.parakeetDirectory() / LocalModels::kNeuralWeightsFile);
        test::CapturedLog log;
        ParakeetTranscriber transcriber(models);
        transcriber.load();
        EXPECT_EQ(transcriber.recogniser(), Recogniser::sphinx);
        const auto inUse = transcriber.recogniserInUse();
        ASSERT_TRUE(inUse);
        EXPECT_EQ(inUse->name, "PocketSphinx");
        EXPECT_EQ(inUse->failure.rfind("The speech model could not be loaded: ", 0), 0u) << inUse->failure;
        EXPECT_NE(inUse->failure.find(damage.detail), std::string::npos) << inUse->failure;
        const auto lines = log.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.find("speech model") != std::string::npos; }),
                  1)
            << testing::PrintToString(lines);
        // Another process reads the same from the folder.
        EXPECT_EQ(models.neuralLoadFailure(), inUse->failure);
        EXPECT_EQ(installedRecogniser(models), inUse);

        installNeural(models);
        ParakeetTranscriber mended(models);
        mended.load();
        EXPECT_EQ(mended.recogniser(), Recogniser::neural);
        EXPECT_EQ(models.neuralLoadFailure(), std::nullopt);
        EXPECT_TRUE(installedRecogniser(models)->neural);
    }
}

TEST(RecogniserChoice, NeitherRecogniserIsNotInstalled) {
    test::TempFolder folder;
    const LocalModels models(KessaHome(folder.path()), kRepo);
    installVoiceDetector(models);
    installNeural(models);
    fs::remove(models.parakeetDirectory() / LocalModels::kNeuralConfigFile);
    ParakeetTranscriber transcriber(models);
    EXPECT_THROW(transcriber.transcribe(sentence(), std::nullopt, nullptr), ParakeetTranscriber::NotInstalled);
    EXPECT_EQ(transcriber.recogniser(), Recogniser::none);
}

// Every window names the recogniser from the folder, and counts only that recogniser's own files.
TEST(RecogniserChoice, TheNameAndSizeAreThoseOfTheRecogniserInUse) {
    test::TempFolder folder;
    const KessaHome home(folder.path());
    const LocalModels models(home, kRepo);
    EXPECT_EQ(installedRecogniser(models), std::nullopt);
    EXPECT_EQ(recogniserName(models), "Parakeet TDT 0.6B v3") << "what an installation brings";
    EXPECT_EQ(dictationModelNames(models),
              "Parakeet TDT 0.6B v3 (PocketSphinx offline), WebRTC VAD, PocketSphinx keywords");

    test::installPackagedSpeech(home, false);
    const auto sphinx = installedRecogniser(models);
    ASSERT_TRUE(sphinx);
    EXPECT_EQ(sphinx->name, "PocketSphinx");
    EXPECT_FALSE(sphinx->neural);
    const std::int64_t sphinxBytes = diskBytes(sphinx->files);
    EXPECT_GT(sphinxBytes, 30'000'000) << "the packaged model, through its links";

    installNeural(models);
    const auto english = installedRecogniser(models);
    ASSERT_TRUE(english);
    EXPECT_EQ(english->name, "Parakeet TDT 0.6B v2");
    EXPECT_TRUE(english->neural);
    EXPECT_FALSE(english->multilingual);
    const auto weights = fs::file_size(models.parakeetDirectory() / LocalModels::kNeuralWeightsFile);
    const std::int64_t neuralBytes = diskBytes(english->files);
    EXPECT_GE(neuralBytes, static_cast<std::int64_t>(weights));
    EXPECT_LT(neuralBytes, sphinxBytes) << "the fallback's files beside it are not counted";
    EXPECT_EQ(dictationModelNames(models), "Parakeet TDT 0.6B v2, WebRTC VAD, PocketSphinx keywords");

    // The name follows the configuration: v3's 8192 pieces, or a list of languages.
    auto config = nlohmann::json::parse(test::readFile(models.parakeetDirectory() / "config.json"));
    config["joint"]["vocabulary"][3] = "\u2581\u043f\u0440\u0438";
    test::writeFile(models.parakeetDirectory() / "config.json", config.dump());
    EXPECT_EQ(recogniserName(models), "Parakeet TDT 0.6B v2") << "a Cyrillic piece names no language";
    auto large = config;
    large["decoder"]["vocab_size"] = 8192;
    large["joint"]["num_classes"] = 8192;
    large["joint"]["vocabulary"] = nlohmann::json::array();
    for (int piece = 0; piece < 8192; ++piece) large["joint"]["vocabulary"].push_back("p" + std::to_string(piece));
    test::writeFile(models.parakeetDirectory() / "config.json", large.dump());
    EXPECT_EQ(recogniserName(models), "Parakeet TDT 0.6B v3");
    EXPECT_TRUE(installedRecogniser(models)->multilingual);
    large["languages"] = {"en"};
    test::writeFile(models.parakeetDirectory() / "config.json", large.dump());
    EXPECT_EQ(recogniserName(models), "Parakeet TDT 0.6B v2") << "a list of one language is English alone";
    config["languages"] = {"en", "fr"};
    test::writeFile(models.parakeetDirectory() / "config.json", config.dump());
    EXPECT_EQ(recogniserName(models), "Parakeet TDT 0.6B v3");
    ParakeetTranscriber transcriber(models);
    EXPECT_EQ(transcriber.recogniserInUse(), std::nullopt) << "nothing is in use before a load";
    transcriber.load();
    EXPECT_EQ(transcriber.recogniserInUse(), installedRecogniser(models));

    // A configuration that does not read is not what runs: the fallback is, and once a load has tried
    // it, says why.
    test::writeFile(models.parakeetDirectory() / "config.json", "{\"encoder\": 3}");
    EXPECT_EQ(installedRecogniser(models), sphinx);
    ParakeetTranscriber fallback(models);
    fallback.load();
    const auto told = fallback.recogniserInUse();
    ASSERT_TRUE(told);
    EXPECT_EQ(told->files, sphinx->files);
    EXPECT_EQ(told->failure.rfind("The speech model could not be loaded: config.json", 0), 0u) << told->failure;
    EXPECT_EQ(installedRecogniser(models), told);
}

// Five minutes of dictation go through the neural model in utterances of at most the limit: the
// words are those of each utterance decoded alone, in order, with its offset, and every cut has words
// on both sides and none across it.
TEST(RecogniserChoice, LongDictationsAreDecodedInBoundedPiecesWithNothingLostOrDoubled) {
    test::TempFolder folder;
    const LocalModels models(KessaHome(folder.path()), kRepo);
    installVoiceDetector(models);
    installNeural(models);
    // The reference's five minutes of syllable-like bursts, with gaps shorter than the detector bridges:
    // one voiced region that must be cut.
    const std::vector<float> samples = test::oracleCase("five-minutes").samples;
    ASSERT_EQ(samples.size(), 300 * kSampleRateHz);
    const auto regions = VoiceDetector::load(models.vadDirectory() / LocalModels::kVoiceDetectorFile).analyse(samples).regions;
    const size_t limit = static_cast<size_t>(ParakeetTranscriber::kLongestUtteranceSeconds * kSampleRateHz);
    const auto pieces = ParakeetTranscriber::utterances(samples, regions, limit);
    // Each cut with the starts of the pieces on either side, in seconds.
    std::vector<std::array<double, 3>> cuts;
    const auto seconds = [](size_t sample) { return double(sample) / kSampleRateHz; };
    for (size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_LE(pieces[i].end - pieces[i].begin, limit) << i;
        if (i && pieces[i].begin == pieces[i - 1].end)
            cuts.push_back({seconds(pieces[i - 1].begin), seconds(pieces[i].begin), seconds(pieces[i].end)});
    }
    ASSERT_GE(cuts.size(), 11u) << "five minutes of unbroken sound";

    const auto lone = ParakeetModel::load(models.parakeetDirectory());
    std::vector<SpeechWord> expected;
    for (const auto& piece : pieces) {
        const double offset = double(piece.begin) / kSampleRateHz;
        for (auto word : lone->transcribe(samples.data() + piece.begin, piece.end - piece.begin).words) {
            word.start += offset;
            word.end += offset;
            expected.push_back(word);
        }
    }
    ParakeetTranscriber transcriber(models);
    const SpeechTranscript transcript = transcriber.transcribe(samples, std::nullopt, nullptr);
    ASSERT_EQ(transcriber.recogniser(), Recogniser::neural);
    EXPECT_EQ(transcript.timings, expected);
    for (const auto& [from, cut, to] : cuts) {
        const auto before = std::count_if(transcript.timings.begin(), transcript.timings.end(),
                                          [&](const SpeechWord& w) { return w.start >= from && w.end <= cut + 1e-9; });
        const auto after = std::count_if(transcript.timings.begin(), transcript.timings.end(),
                                         [&](const SpeechWord& w) { return w.start >= cut - 1e-9 && w.end <= to + 1e-9; });
        const auto across = std::count_if(transcript.timings.begin(), transcript.timings.end(),
                                          [&](const SpeechWord& w) { return w.start < cut - 1e-9 && w.end > cut + 1e-9; });
        EXPECT_GT(before, 0) << cut;
        EXPECT_GT(after, 0) << cut;
        EXPECT_EQ(across, 0) << cut;
    }
    for (size_t i = 1; i < transcript.timings.size(); ++i)
        EXPECT_GE(transcript.timings[i].start, transcript.timings[i - 1].start) << i;
    EXPECT_LE(transcript.timings.back().end, 300.0);
}

}  // namespace
}  // namespace kessa
