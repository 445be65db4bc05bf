// A model's config.json.
#include "Kessa/Engines/LanguageModel/Qwen3Model.h"
#include "KessaCore/Base/Error.h"
#include "fuzz/FuzzSupport.h"

using namespace kessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        Qwen3Config::parse(nlohmann::json::parse(fuzz::text(data, size), nullptr, false));
    } catch (const Error&) {
    }
    return 0;
}
