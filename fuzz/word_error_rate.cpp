// The word error rate between two texts.
#include <cmath>

#include "KessaCore/TextRules/WordErrorRate.h"
#include "fuzz/FuzzSupport.h"

using namespace kessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto input = fuzz::parts(fuzz::text(data, size), 2);
    for (bool droppingFillers : {false, true}) {
        const double rate = WordErrorRate::rate(input[0], input[1], droppingFillers);
        fuzz::require(std::isfinite(rate) && rate >= 0, "a finite, non-negative rate");
    }
    return 0;
}
