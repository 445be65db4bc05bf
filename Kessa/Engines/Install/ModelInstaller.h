// Puts every model the program runs into the data folder's "Models" folder. Each model is first
// taken over from an earlier copy on the machine (copied in through a ".partial-" staging folder and
// one rename), and only what is then still missing is installed: the speech models from Debian's
// packages, then the neural speech model (again, when the one there did not load) and the language
// model from the model hub. A run ends with every model complete, or throws; a failed download leaves
// what was installed before it usable.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "KessaCore/Model/KessaHome.h"
#include "KessaCore/Model/LocalModels.h"

namespace kessa {

class ModelInstaller {
  public:
    static constexpr const char* kDebianModelFolder = "/usr/share/pocketsphinx/model/en-us";
    // The multilingual model; "mlx-community/parakeet-tdt-0.6b-v2" (English) loads as well.
    static constexpr const char* kSpeechModelRepo = "mlx-community/parakeet-tdt-0.6b-v3";
    // Points the speech steps at another copy of the Debian model tree (tests use a small one).
    static constexpr const char* kDebianModelsVariable = "KESSA_DEBIAN_MODELS";

    struct Sources {
        // The PocketSphinx model as Debian installs it: the acoustic folder, the n-gram model, the
        // dictionary.
        std::filesystem::path debianModels = kDebianModelFolder;
        // Where an earlier setup kept the four speech models, if anywhere.
        std::optional<std::filesystem::path> formerSpeechModels;
        // The hub client's usual cache in the home folder (".cache/huggingface/hub").
        std::optional<std::filesystem::path> formerHubCache;
        std::string hubURL = "https://huggingface.co";
        // The neural recogniser's hub repository; empty: none is downloaded.
        std::string speechModelRepo = kSpeechModelRepo;

        // The sources of this process: KESSA_DEBIAN_MODELS, KESSA_HUB_URL and HOME.
        static Sources fromEnvironment(const std::map<std::string, std::string>& environment);
    };

    // Called from any thread, one call at a time: a step text and a fraction from 0 to 1.
    using Progress = std::function<void(const std::string& step, double fraction)>;

    ModelInstaller(LocalModels models, Sources sources)
        : models_(std::move(models)), sources_(std::move(sources)) {}

    // The models of a data folder for the language model its settings name. Throws the settings' Error.
    static LocalModels chosen(const KessaHome& home);

    // Installs what is missing, reporting each step it has to take and "Ready" at the end. Downloads
    // are allowed only while it runs. Throws the first Error. One installer at a time writes a data
    // folder's models: a second one waits for the first, calling `waiting` once before it does.
    void install(const Progress& progress, const std::function<void()>& waiting = {}) const;

    // The lock file in the "Models" folder that installers of one data folder take in turn.
    static constexpr const char* kLockName = ".install.lock";

    // Copies oldFolder to newFolder through a staging folder beside newFolder, only when oldFolder
    // exists and nothing is at newFolder. Never changes oldFolder; a failed copy leaves nothing behind.
    static void copyIfPresent(const std::filesystem::path& oldFolder, const std::filesystem::path& newFolder);

  private:
    void installSpeechModel(const Progress& progress) const;
    // The neural model's files are missing, marked by a failed load, or do not open.
    bool neuralModelNeeded() const;
    void installNeuralSpeechModel(const Progress& progress) const;
    void installVoiceDetector() const;
    void installSpeakerModel() const;
    void installKeywordModel() const;
    void installLanguageModel(const Progress& progress) const;

    LocalModels models_;
    Sources sources_;
};

}  // namespace kessa
