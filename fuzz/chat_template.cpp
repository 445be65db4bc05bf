// A model's chat template.
#include "Kessa/Engines/LanguageModel/ChatTemplate.h"
#include "KessaCore/Base/Error.h"
#include "fuzz/FuzzSupport.h"

using namespace kessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        ChatTemplate::fromText(std::string(fuzz::text(data, size))).render("system", "user");
    } catch (const Error&) {
    }
    return 0;
}
