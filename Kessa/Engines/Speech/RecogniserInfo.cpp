#include "Kessa/Engines/Speech/RecogniserInfo.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "Kessa/Engines/Speech/Parakeet/ParakeetConfig.h"

namespace kessa {

namespace fs = std::filesystem;

bool isMultilingual(const ParakeetConfig& config) {
    if (!config.languages.empty()) return config.languages.size() > 1;
    // The multilingual model's vocabulary (8192 pieces) is eight times the English one's.
    return config.vocabularySize > kEnglishVocabularySize;
}

std::string neuralModelName(const ParakeetConfig& config) {
    return isMultilingual(config) ? kDownloadedRecogniserName : "Parakeet TDT 0.6B v2";
}

RecogniserInfo neuralRecogniser(const LocalModels& models, const ParakeetConfig& config) {
    const fs::path folder = models.parakeetDirectory();
    return {neuralModelName(config),
            true,
            isMultilingual(config),
            {folder / LocalModels::kNeuralConfigFile, folder / LocalModels::kNeuralWeightsFile},
            {}};
}

RecogniserInfo sphinxRecogniser(const LocalModels& models) {
    const fs::path folder = models.parakeetDirectory();
    return {"PocketSphinx",
            false,
            false,
            {folder / LocalModels::kAcousticModelFolder, folder / LocalModels::kLanguageModelFile,
             folder / LocalModels::kDictionaryFile},
            {}};
}

std::optional<RecogniserInfo> installedRecogniser(const LocalModels& models) {
    const fs::path folder = models.parakeetDirectory();
    // What a load found, as its mark says; until one is tried the files are taken as they are.
    const std::string failure = models.neuralLoadFailure().value_or("");
    if (models.hasParakeet() && failure.empty()) {
        try {
            return neuralRecogniser(models, ParakeetConfig::load(folder / LocalModels::kNeuralConfigFile));
        } catch (const std::exception&) {
            // A configuration that does not read leaves the fallback in use, as the load does.
        }
    }
    if (models.hasSphinxSpeech()) {
        RecogniserInfo sphinx = sphinxRecogniser(models);
        sphinx.failure = failure;
        return sphinx;
    }
    return std::nullopt;
}

std::string recogniserName(const LocalModels& models) {
    const auto installed = installedRecogniser(models);
    return installed ? installed->name : kDownloadedRecogniserName;
}

std::string dictationModelNames(const LocalModels& models) {
    const auto installed = installedRecogniser(models);
    const std::string speech = installed && installed->neural
                                   ? installed->name
                                   : std::string(kDownloadedRecogniserName) + " (PocketSphinx offline)";
    return speech + ", WebRTC VAD, PocketSphinx keywords";
}

namespace {

// A small file that the file system keeps inside its metadata has no block: its length counts.
std::int64_t fileBytes(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return std::max<std::int64_t>(static_cast<std::int64_t>(info.st_blocks) * 512, info.st_size);
}

}  // namespace

std::int64_t diskBytes(const std::vector<fs::path>& paths) {
    std::int64_t total = 0;
    for (const fs::path& path : paths) {
        std::error_code error;
        if (!fs::is_directory(path, error)) {
            total += fileBytes(path);
            continue;
        }
        fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, error);
        if (error) continue;
        // A dangling link or a loop of links fails to stat and adds nothing.
        for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
            if (error) break;
            total += fileBytes(it->path());
        }
    }
    return total;
}

}  // namespace kessa
