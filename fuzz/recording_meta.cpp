// A recording's meta.json, its folder name and its dates.
#include "KessaCore/Base/Error.h"
#include "KessaCore/History/RecordingMeta.h"
#include "fuzz/FuzzSupport.h"

using namespace kessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = fuzz::text(data, size);
    RecordingMeta::dateInID(input);
    parseISODate(input);
    try {
        const RecordingMeta meta = RecordingMeta::fromJSON(input);
        RecordingMeta::fromJSON(meta.toJSON());
    } catch (const Error&) {
    }
    return 0;
}
