// The settings file: a reader that throws only its own errors, and what it read saves and reads back.
#include "KessaCore/Base/DecodingError.h"
#include "KessaCore/Model/Settings.h"
#include "fuzz/FuzzSupport.h"

using namespace kessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const Settings settings = Settings::fromJson(json_fields::parse(fuzz::text(data, size)));
        const std::string saved = json_fields::prettyPrinted(settings.toJson());
        fuzz::require(Settings::fromJson(json_fields::parse(saved)) == settings,
                      "settings read back as saved");
    } catch (const Error&) {
    }
    return 0;
}
