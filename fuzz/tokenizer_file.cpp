// A tokenizer.json file, and a short text through what it describes.
#include "Kessa/Engines/LanguageModel/BpeTokenizer.h"
#include "KessaCore/Base/Error.h"
#include "fuzz/FuzzSupport.h"

using namespace kessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        auto tokenizer = BpeTokenizer::parse(std::string(fuzz::text(data, size)));
        tokenizer->decode(tokenizer->encode("Hello <|im_start|> world, 123 héllo"));
    } catch (const Error&) {
    }
    return 0;
}
