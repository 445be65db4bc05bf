#include "tools/kessa/InstallModels.h"

#include <cmath>
#include <mutex>

#include "Kessa/Engines/Engines.h"
#include "Kessa/Engines/Install/ModelInstaller.h"
#include "KessaCore/Model/AppIdentity.h"
#include "KessaCore/Model/KessaHome.h"

namespace kessa {

std::string progressLine(const std::string& step, double fraction) {
    const int percent = Engines::Status::wholePercent(fraction);
    char number[16];
    std::snprintf(number, sizeof number, "%3d", percent);
    return step + " " + number + "%";
}

int installModels(const std::map<std::string, std::string>& environment, std::FILE* out) {
    const KessaHome home =
        KessaHome::resolve(environment, AppIdentity::current(), KessaHome::defaultSupportFolder());
    try {
        const LocalModels models = ModelInstaller::chosen(home);
        std::mutex printing;
        ModelInstaller(models, ModelInstaller::Sources::fromEnvironment(environment))
            .install(
                [&](const std::string& step, double fraction) {
                    const std::lock_guard guard(printing);
                    std::fprintf(out, "%s\n", progressLine(step, fraction).c_str());
                    std::fflush(out);
                },
                [&] {
                    std::fprintf(out, "waiting for another installation of these models to finish\n");
                    std::fflush(out);
                });
        std::fprintf(out, "installed in %s\n", home.models().c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(out, "install failed: %s\n", error.what());
        return 1;
    }
}

}  // namespace kessa
