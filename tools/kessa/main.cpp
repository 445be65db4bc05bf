// The kessa command line. Modes are whole arguments, compared exactly; the first that matches runs.
#include <cstdio>
#include <string>
#include <vector>

#include "Kessa/Engines/Install/HubClient.h"
#include "KessaCore/Model/KessaHome.h"
#include "tools/kessa/InstallModels.h"

int main(int argc, char** argv) {
    // Nothing reaches the network unless a mode that installs models switches it on.
    kessa::HubClient::setOffline(true);
    const std::vector<std::string> arguments(argv, argv + argc);
    for (const auto& argument : arguments) {
        if (argument == "--install-models")
            return kessa::installModels(kessa::KessaHome::processEnvironment(), stdout);
    }
    std::fprintf(stderr, "usage: kessa --install-models\n");
    return 64;
}
