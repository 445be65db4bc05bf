// A weight index and the shards it names, as the loader and the completeness check read them.
#include <fstream>

#include "Kessa/Engines/LanguageModel/Safetensors.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Model/LocalModels.h"
#include "fuzz/FuzzSupport.h"

using namespace kessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto folder = fuzz::scratchFolder();
    std::ofstream(folder / "model.safetensors.index.json", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    ModelFiles::isCompleteLanguageModel(folder);
    try {
        SafetensorsWeights::open(folder);
    } catch (const Error&) {
    }
    return 0;
}
