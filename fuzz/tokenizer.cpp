// The tokenizer on any text: identifiers in the vocabulary, and a valid text decodes to its
// normalised form. Qwen3's own tokenizer when fetched (scripts/fetch-test-data.sh), else a small one.
#include <filesystem>

#include "Kessa/Engines/LanguageModel/BpeTokenizer.h"
#include "KessaCore/Base/Unicode.h"
#include "fuzz/FuzzSupport.h"

using namespace kessa;

namespace {

std::unique_ptr<BpeTokenizer> makeTokenizer() {
    if (std::filesystem::exists(KESSA_FUZZ_TOKENIZER)) return BpeTokenizer::load(KESSA_FUZZ_TOKENIZER);
    return BpeTokenizer::parse(R"({"normalizer":null,
      "pre_tokenizer":{"type":"Split","pattern":{"Regex":"\\S+|\\s+"},"behavior":"Isolated"},
      "added_tokens":[{"id":6,"content":"<|x|>","special":true}],
      "model":{"type":"BPE","vocab":{"a":0,"b":1,"c":2,"ab":3,"bc":4,"Ġ":5},"merges":["a b","b c"]}})");
}

std::unique_ptr<BpeTokenizer> tokenizer;

}  // namespace

// Reading Qwen3's file takes seconds under the sanitizers: once, before any input is timed.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tokenizer = makeTokenizer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(fuzz::text(data, size));
    const auto ids = tokenizer->encode(input);
    for (int32_t id : ids) fuzz::require(id >= 0 && id < tokenizer->size(), "identifiers in the vocabulary");
    tokenizer->decode(ids, true);
    const bool valid = unicode::toUtf8(unicode::toUnicode(input)) == input;
    if (valid && std::filesystem::exists(KESSA_FUZZ_TOKENIZER))
        fuzz::require(tokenizer->decode(ids) == unicode::nfc(input),
                      "decoding gives back the normalised text");
    return 0;
}
