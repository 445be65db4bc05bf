// The kessa command line. Modes are whole arguments, compared exactly; they are tried in a fixed
// order, and the first one present runs.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Kessa/Bench/Bench.h"
#include "Kessa/Engines/Install/HubClient.h"
#include "KessaCore/Model/KessaHome.h"
#include "tools/kessa/InstallModels.h"

int main(int argc, char** argv) {
    // Nothing reaches the network unless a mode that installs models switches it on.
    kessa::HubClient::setOffline(true);
    const std::vector<std::string> arguments(argv, argv + argc);
    const auto has = [&](const char* mode) {
        return std::find(arguments.begin(), arguments.end(), mode) != arguments.end();
    };
    if (has("--install-models")) return kessa::installModels(kessa::KessaHome::processEnvironment(), stdout);
    if (has("--bench")) return kessa::Bench::run(arguments, kessa::KessaHome::processEnvironment(), stdout);
    std::fprintf(stderr,
                 "usage: kessa --install-models | --bench <recordings folder> --ids a,b,c [options]\n");
    return 64;
}
