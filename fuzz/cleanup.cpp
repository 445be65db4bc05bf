// Clean-up of a transcript, with and without a replacement.
#include "KessaCore/TextRules/Cleanup.h"

#include "fuzz/FuzzSupport.h"

using namespace kessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto input = fuzz::parts(fuzz::text(data, size), 3);
    Cleanup::apply(input[0], {});
    Cleanup::apply(input[0], {Replacement{input[1], input[2]}});
    return 0;
}
