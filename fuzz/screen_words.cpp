// Screen words and names from window texts.
#include "KessaCore/TextRules/ScreenWords.h"
#include "fuzz/FuzzSupport.h"

using namespace kessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScreenWords::find(fuzz::parts(fuzz::text(data, size), 3));
    return 0;
}
