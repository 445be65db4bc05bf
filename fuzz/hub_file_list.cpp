// The model hub's file list of a revision.
#include "Kessa/Engines/Install/HubClient.h"
#include "KessaCore/Base/Error.h"
#include "fuzz/FuzzSupport.h"

using namespace kessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        for (const auto& file :
             HubClient::parseRevision(std::string(fuzz::text(data, size)), "ns/model").files)
            fuzz::require(HubClient::isSafeRelativePath(file.name), "files stay inside the snapshot");
    } catch (const Error&) {
    }
    return 0;
}
