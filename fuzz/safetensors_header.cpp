// A safetensors file's header.
#include <fstream>

#include "Kessa/Engines/LanguageModel/Safetensors.h"
#include "KessaCore/Base/Error.h"
#include "fuzz/FuzzSupport.h"

using namespace kessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = fuzz::scratchFolder() / "one.safetensors";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    try {
        SafetensorsWeights::openFile(file);
    } catch (const Error&) {
    }
    return 0;
}
