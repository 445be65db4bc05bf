// A mode file: read, and what was read saves and reads back the same.
#include "KessaCore/Base/DecodingError.h"
#include "KessaCore/Model/Mode.h"
#include "fuzz/FuzzSupport.h"

using namespace kessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const Mode mode = Mode::fromJson(json_fields::parse(fuzz::text(data, size)));
        fuzz::require(Mode::fromJson(json_fields::parse(json_fields::prettyPrinted(mode.toJson()))) == mode,
                      "mode read back as saved");
    } catch (const Error&) {
    }
    return 0;
}
