// Model folders in the layout the presence checks read, with one-byte files: for tests and benchmarks
// that need models "installed" without their real contents.
#pragma once

#include <set>
#include <string>

#include "KessaCore/Model/LocalModels.h"
#include "KessaCore/Model/RewriteModel.h"
#include "support/TestSupport.h"

namespace kessa::test {

inline void installSpeechFiles(const std::filesystem::path& folder, bool withLanguageModel) {
    for (const char* file : LocalModels::kAcousticModelFiles)
        writeFile(folder / LocalModels::kAcousticModelFolder / file, "x");
    writeFile(folder / LocalModels::kDictionaryFile, "x");
    if (withLanguageModel) writeFile(folder / LocalModels::kLanguageModelFile, "x");
}

inline void installLanguageModelFiles(const KessaHome& home, const RewriteModel& model) {
    const LocalModels own(home, model.repo);
    const auto snapshot = own.huggingFaceCache() / own.languageModelCacheName() / "snapshots" / "r1";
    for (const char* name : {"config.json", "tokenizer.json", "model.safetensors"})
        writeFile(snapshot / name, "x");
}

// Each named model: "speech" (the offline recogniser), "neural", "vad", "keywords", "speakers" and the
// language models' ids.
inline void installModelFiles(const KessaHome& home, const std::set<std::string>& keys) {
    const LocalModels models(home, "");
    if (keys.count("speech")) installSpeechFiles(models.parakeetDirectory(), true);
    if (keys.count("neural"))
        for (const char* name : {LocalModels::kNeuralConfigFile, LocalModels::kNeuralWeightsFile})
            writeFile(models.parakeetDirectory() / name, "x");
    if (keys.count("vad")) writeFile(models.vadDirectory() / LocalModels::kVoiceDetectorFile, "x");
    if (keys.count("keywords")) {
        installSpeechFiles(models.boosterDirectory(), false);
        writeFile(models.boosterDirectory() / LocalModels::kBoosterSettingsFile, "x");
    }
    if (keys.count("speakers")) {
        writeFile(models.speakersDirectory() / LocalModels::kSpeakerRevisionFile,
                  LocalModels::kPinnedSpeakerRevision);
        for (const char* file : LocalModels::kSpeakerFiles) writeFile(models.speakersDirectory() / file, "x");
    }
    for (const RewriteModel& choice : RewriteModel::all())
        if (keys.count(choice.id)) installLanguageModelFiles(home, choice);
}

}  // namespace kessa::test
