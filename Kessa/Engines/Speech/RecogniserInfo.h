// Which recogniser a model folder gives, named as the user reads it ("Parakeet TDT 0.6B v3",
// "PocketSphinx"), with the files it runs from, so that every window names the same one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "KessaCore/Model/LocalModels.h"

namespace kessa {

struct ParakeetConfig;

// The model an installation downloads (the installer's default repository).
inline constexpr const char* kDownloadedRecogniserName = "Parakeet TDT 0.6B v3";

struct RecogniserInfo {
    std::string name;
    bool neural = false;
    bool multilingual = false;
    // The files and folders it loads; together they are its size on disk.
    std::vector<std::filesystem::path> files;
    // The fallback only: why the neural model beside it did not load, when it did not.
    std::string failure;
    // Loaded and in use, rather than only installed.
    bool loaded = false;

    // The same recogniser, loaded or not.
    bool operator==(const RecogniserInfo& other) const {
        return name == other.name && neural == other.neural && multilingual == other.multilingual &&
               files == other.files && failure == other.failure;
    }
};

// The English model's vocabulary size.
inline constexpr int kEnglishVocabularySize = 1024;

// Read from the configuration: more than one language when it lists them, else a vocabulary larger
// than the English model's.
bool isMultilingual(const ParakeetConfig& config);
// "Parakeet TDT 0.6B v3" for the multilingual model, "… v2" for the English one.
std::string neuralModelName(const ParakeetConfig& config);

// The recogniser a neural model of that configuration gives.
RecogniserInfo neuralRecogniser(const LocalModels& models, const ParakeetConfig& config);
// What the windows and the tray say of a neural model that did not load.
inline constexpr const char* kNeuralLoadFailedText =
    "The speech model did not load, so PocketSphinx is in use.";

// The recogniser the fallback model gives.
RecogniserInfo sphinxRecogniser(const LocalModels& models);
// The neural model when its two files are there, its configuration reads and no load marked them as
// failed, else the fallback (with that mark's failure) when its files are there, else none. Reads the
// configuration, not the weights.
std::optional<RecogniserInfo> installedRecogniser(const LocalModels& models);

// The installed recogniser's name, else that of the one an installation brings.
std::string recogniserName(const LocalModels& models);

// The dictation models as one line: the neural recogniser when it is installed, else the one an
// installation downloads with PocketSphinx for use offline; then the voice detector and the keywords.
std::string dictationModelNames(const LocalModels& models);

// Bytes the paths take on disk: files and, below folders, every regular file (links followed).
std::int64_t diskBytes(const std::vector<std::filesystem::path>& paths);

}  // namespace kessa
