// The edit validator: a dictation against a rewrite, with vocabulary and screen words.
#include "KessaCore/TextRules/EditValidator.h"
#include "fuzz/FuzzSupport.h"

using namespace kessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto input = fuzz::parts(fuzz::text(data, size), 4);
    for (ValidationPolicy policy : {ValidationPolicy::strict, ValidationPolicy::transform})
        EditValidator::validate(input[0], input[1], policy, {input[2]}, {input[3]});
    return 0;
}
