// Word chunks: splitting, joining and the keys compared.
#include "KessaCore/TextRules/WordChunks.h"
#include "fuzz/FuzzSupport.h"

using namespace kessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto chunks = Chunks::split(fuzz::text(data, size));
    Chunks::join(chunks);
    for (const Chunk& chunk : chunks) {
        chunk.compareKey();
        ProtectedWords::isProtected(chunk);
        ProtectedWords::isNegation(chunk);
    }
    return 0;
}
