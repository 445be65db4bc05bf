// Browser addresses recognised as meetings.
#include "KessaCore/Meetings/Timeline/MeetingURL.h"
#include "fuzz/FuzzSupport.h"

using namespace kessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MeetingURLs::service(fuzz::text(data, size));
    return 0;
}
