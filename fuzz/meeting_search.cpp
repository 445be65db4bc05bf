// Meeting search: any query the user types or pastes; a query never fails the search.
#include <chrono>

#include "KessaCore/Meetings/Store/MeetingStore.h"
#include "fuzz/FuzzSupport.h"

using namespace kessa;

namespace {

struct SearchedStore {
    MeetingStore store{KessaHome(fuzz::scratchFolder()), false, true};
    std::string meeting = store.createMeeting("us.zoom.xos", std::nullopt,
                                              std::chrono::sys_days(std::chrono::year(2025) / 3 / 1));

    SearchedStore() {
        store.addSpeech(MeetingChannel::you, std::nullopt, 0, 1500, "the quarterly numbers look good",
                        meeting);
        store.addSpeech(MeetingChannel::others, std::nullopt, 1500, 4000,
                        "Ünïcode café naïve \"quoted\" OR AND NOT near", meeting);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SearchedStore* searched = new SearchedStore;  // kept to the end: the scratch folder goes at exit
    const std::string_view query = fuzz::text(data, size);
    MeetingStore::searchTokens(query);
    MeetingStore::matchExpression(query);
    searched->store.search(query, searched->meeting, 20);
    searched->store.search(query, std::nullopt, 20);
    return 0;
}
