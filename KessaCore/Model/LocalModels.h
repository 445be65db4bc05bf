// Where each on-device model lies below the data folder's "Models" folder, and whether it is there
// and complete. Nothing is cached: every answer reads the file system when asked, and any failure
// reads as "not installed".
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "KessaCore/Model/KessaHome.h"

namespace kessa {

class LocalModels {
  public:
    // The neural recogniser's two files inside parakeetDirectory.
    static constexpr const char* kNeuralConfigFile = "config.json";
    static constexpr const char* kNeuralWeightsFile = "model.safetensors";
    // Beside them while their last load failed: the failure's sentence. The installer replaces the
    // files it marks, and a load that succeeds removes it.
    static constexpr const char* kNeuralLoadFailureFile = ".load-failure";
    // Beside the fallback recogniser's files while their last load failed: the failure's sentence.
    // The installer copies those files again, and a load that succeeds removes it.
    static constexpr const char* kSphinxLoadFailureFile = ".sphinx-load-failure";
    static constexpr const char* kSphinxLoadFailedText =
        "The offline speech model (PocketSphinx) did not load: its files are damaged. Install the models "
        "again to replace them.";
    // The fallback recogniser's files inside parakeetDirectory (and the keyword model's copy).
    static constexpr const char* kAcousticModelFolder = "en-us";
    static constexpr const char* kLanguageModelFile = "en-us.lm.bin";
    static constexpr const char* kDictionaryFile = "cmudict-en-us.dict";
    static constexpr std::array<const char*, 7> kAcousticModelFiles = {
        "feat.params", "mdef", "means", "variances", "transition_matrices", "sendump", "noisedict"};
    // The voice detector's settings inside "silero-vad".
    static constexpr const char* kVoiceDetectorFile = "voice-detector.json";
    // The keyword decoder's settings (phone map, thresholds) inside boosterDirectory.
    static constexpr const char* kBoosterSettingsFile = "tokenizer.json";
    // The diarizer's revision marker and the files it needs inside speakersDirectory.
    static constexpr const char* kSpeakerRevisionFile = ".revision";
    static constexpr const char* kPinnedSpeakerRevision = "8d2e6b1f4a7c9e3d5b0f2a6c8e1d4b7f9a3c5e02";
    static constexpr std::array<const char*, 1> kSpeakerFiles = {"diarizer.json"};
    static constexpr const char* kSpeakerFolder = "speaker-diarization";

    // languageModelRepo: the hub repository of the one language model, "namespace/name".
    LocalModels(KessaHome home, std::string languageModelRepo)
        : home_(std::move(home)), languageModelRepo_(std::move(languageModelRepo)) {}

    const KessaHome& home() const { return home_; }
    const std::string& languageModelRepo() const { return languageModelRepo_; }

    std::filesystem::path parakeetDirectory() const { return home_.models() / "parakeet-ultra"; }
    std::filesystem::path vadDirectory() const { return home_.models() / "silero-vad"; }
    std::filesystem::path vadBaseDirectory() const { return home_.root(); }
    std::filesystem::path boosterDirectory() const { return home_.models() / "parakeet-ctc-110m-coreml"; }
    std::filesystem::path speakersDirectory() const { return home_.models() / kSpeakerFolder; }
    std::filesystem::path huggingFaceCache() const { return home_.models() / "huggingface"; }
    // "models--" + the repository with every "/" replaced by "--".
    std::string languageModelCacheName() const;

    // The neural recogniser: its configuration and weights, present and readable.
    bool hasParakeet() const;
    // Why the neural recogniser's files did not load the last time they were tried, if they did not.
    std::optional<std::string> neuralLoadFailure() const;
    // The fallback recogniser (PocketSphinx): the acoustic model, the dictionary and the n-gram model.
    bool hasSphinxSpeech() const;
    // Why the fallback recogniser's files did not load the last time they were tried, if they did not.
    std::optional<std::string> sphinxLoadFailure() const;
    bool hasVAD() const;
    // Either recogniser, and the voice detector.
    bool hasSpeech() const { return (hasParakeet() || hasSphinxSpeech()) && hasVAD(); }
    bool hasBooster() const;
    bool hasSpeakers() const;
    // The first complete snapshot of the language model, in listing order.
    std::optional<std::filesystem::path> languageModelDirectory() const;

    // True when folder holds a complete recogniser model: the acoustic model folder, the dictionary
    // and, when withLanguageModel, the n-gram model.
    static bool hasSpeechModelFiles(const std::filesystem::path& folder, bool withLanguageModel);

  private:
    KessaHome home_;
    std::string languageModelRepo_;
};

namespace ModelFiles {
// A name counts as present when the entry itself reports a size above zero and it exists with links
// followed: zero-byte files and dangling links are absent.
bool isPresent(const std::filesystem::path& folder, const std::string& name);
// A shard named in a weight index is a plain file beside the index, never a path elsewhere: the
// completeness check and the weights loader keep to this one rule.
bool isShardName(const std::string& name);
bool isCompleteLanguageModel(const std::filesystem::path& folder);
}  // namespace ModelFiles

}  // namespace kessa
