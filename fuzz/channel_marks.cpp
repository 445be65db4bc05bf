// A channel file's marks, read and used to map positions to meeting time.
#include <cstring>

#include "KessaCore/Meetings/Timeline/ChannelClock.h"
#include "fuzz/FuzzSupport.h"

using namespace kessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(double)) return 0;
    double second;
    std::memcpy(&second, data, sizeof second);
    if (auto marks = ChannelClock::decodeMarks(fuzz::text(data + sizeof second, size - sizeof second))) {
        for (double at : {second, 0.0, 1.5, 3600.0, -1.0}) ChannelClock::time(at, *marks, 48000);
        fuzz::require(ChannelClock::decodeMarks(ChannelClock::encodeMarks(*marks)) == marks,
                      "marks read back");
    }
    return 0;
}
