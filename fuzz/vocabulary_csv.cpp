// The vocabulary file the user imports.
#include "KessaCore/History/VocabularyCSV.h"
#include "fuzz/FuzzSupport.h"

using namespace kessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VocabularyCSV::parse(fuzz::text(data, size));
    return 0;
}
