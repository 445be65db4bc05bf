// What installing the models adds to the disk on this system: the offline speech models are copied
// from the distribution's packages (their measured sizes, rounded up), the neural recogniser and the
// chosen language model are downloaded at their published sizes, and the voice detector and the
// speaker model are settings files only.
#pragma once

#include <cstdint>

#include "KessaCore/Model/LocalModels.h"
#include "KessaCore/Model/RewriteModel.h"

namespace kessa::ModelSizes {

// The copied "en-us" folder, "en-us.lm.bin" and the dictionary: 37,000,179 bytes measured.
inline constexpr std::int64_t speech = 37'000'000;
// The neural recogniser's download, float32 as published: 2.47 GB for the English model's files, and
// the multilingual default's larger vocabulary adds about 40 MB.
inline constexpr std::int64_t neuralSpeech = 2'510'000'000;
// The keyword decoder's copy of the model, 9,885,794 bytes measured, and its settings.
inline constexpr std::int64_t keywords = 10'000'000;
inline constexpr std::int64_t voiceDetection = 0;
inline constexpr std::int64_t speakers = 0;

// The bytes an installation would add: each missing model's size, and the chosen language model's
// download when no complete copy of it is in `models.home()`. Reads the file system.
std::int64_t missing(const LocalModels& models, const RewriteModel& chosen);
// The same for dictation's models alone: the recognisers, the voice detector and the keywords.
std::int64_t missingSpeech(const LocalModels& models);

}  // namespace kessa::ModelSizes
