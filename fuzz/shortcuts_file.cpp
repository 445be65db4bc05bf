// The shortcut file: read, and what was read reads back the same.
#include "KessaCore/Base/DecodingError.h"
#include "KessaCore/Model/Shortcuts.h"
#include "fuzz/FuzzSupport.h"

using namespace kessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const Shortcuts shortcuts = Shortcuts::fromJson(json_fields::parse(fuzz::text(data, size)));
        fuzz::require(Shortcuts::fromJson(shortcuts.toJson()) == shortcuts, "shortcuts read back as saved");
    } catch (const Error&) {
    }
    return 0;
}
