#include "KessaCore/Model/ModelSizes.h"

namespace kessa::ModelSizes {

std::int64_t missing(const LocalModels& models, const RewriteModel& chosen) {
    std::int64_t total = missingSpeech(models);
    if (!models.hasSpeakers()) total += speakers;
    if (!LocalModels(models.home(), chosen.repo).languageModelDirectory()) total += chosen.bytes;
    return total;
}

std::int64_t missingSpeech(const LocalModels& models) {
    std::int64_t total = 0;
    // So is an offline model that did not load: its files are copied again.
    if (!models.hasSphinxSpeech() || models.sphinxLoadFailure()) total += speech;
    // A neural model that did not load is downloaded again.
    if (!models.hasParakeet() || models.neuralLoadFailure()) total += neuralSpeech;
    if (!models.hasVAD()) total += voiceDetection;
    if (!models.hasBooster()) total += keywords;
    return total;
}

}  // namespace kessa::ModelSizes
