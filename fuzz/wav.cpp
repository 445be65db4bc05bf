// WAV files as the history reads them.
#include "KessaCore/Audio/WAV.h"
#include "KessaCore/Base/Error.h"

#include "fuzz/FuzzSupport.h"

using namespace kessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (auto decoded = WAV::decode(fuzz::text(data, size))) {
        for (float sample : decoded->samples)
            fuzz::require(sample >= -1.001f && sample <= 1.001f, "sample in range");
        try {
            WAV::encode(decoded->samples, decoded->sampleRate);
        } catch (const Error&) {
        }
    }
    return 0;
}
