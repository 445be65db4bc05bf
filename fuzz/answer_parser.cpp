// The rewrite's reply: answer extraction and the sanitizer.
#include "KessaCore/Pipeline/OutputSanitizer.h"
#include "KessaCore/Pipeline/ResponseParser.h"
#include "fuzz/FuzzSupport.h"

using namespace kessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view reply = fuzz::text(data, size);
    for (std::string_view tag : {"kessa_text", "t"}) {
        ResponseParser::extract(reply, tag);
        ResponseParser::extract(ResponseParser::closed(reply, true, tag), tag);
        ResponseParser::closed(reply, false, tag);
    }
    OutputSanitizer::sanitize(reply, true);
    OutputSanitizer::sanitize(reply, false);
    return 0;
}
