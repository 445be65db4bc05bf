#include "Kessa/Engines/LocalEngineParts.h"

#include "Kessa/Engines/LanguageModel/LanguageModelEngine.h"
#include "Kessa/Engines/Speech/SpeechRecognizerEngine.h"

namespace kessa {

Engines::Parts localEngineParts(std::shared_ptr<EngineScheduler> scheduler) {
    Engines::Parts parts;
    parts.makeSpeech = [](const LocalModels& models) { return std::make_shared<SpeechRecognizerEngine>(models); };
    parts.language = std::make_shared<LanguageModelEngine>();
    parts.scheduler = std::move(scheduler);
    return parts;  // no installer: the model installer with the process's sources
}

}  // namespace kessa
