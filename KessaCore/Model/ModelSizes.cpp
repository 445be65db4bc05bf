#include "KessaCore/Model/ModelSizes.h"

namespace kessa::ModelSizes {

std::int64_t missing(const LocalModels& models, const RewriteModel& chosen) {
    std::int64_t total = 0;
    if (!models.hasSphinxSpeech()) total += speech;
    // A neural model that did not load is downloaded again.
    if (!models.hasParakeet() || models.neuralLoadFailure()) total += neuralSpeech;
    if (!models.hasVAD()) total += voiceDetection;
    if (!models.hasBooster()) total += keywords;
    if (!models.hasSpeakers()) total += speakers;
    if (!LocalModels(models.home(), chosen.repo).languageModelDirectory()) total += chosen.bytes;
    return total;
}

}  // namespace kessa::ModelSizes
