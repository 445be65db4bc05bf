#include "Kessa/Windows/RunningApps.h"

#include <unistd.h>

#include <memory>
#include <set>

#include "Kessa/Platform/AppNames.h"
#include "Kessa/Platform/FrontWindow.h"
#include "Kessa/Platform/WindowSystem.h"

namespace kessa {

std::vector<RunningApp> runningApps(WindowSystem& windows, AppNames& names, int32_t ownPid) {
    std::vector<RunningApp> found;
    std::set<std::string> seen;
    for (const ClientWindow& window : windows.clientWindows()) {
        if (window.pid == ownPid) continue;
        // The same id the front window gives the application.
        const std::optional<std::string> id = window.desktopID ? window.desktopID : window.appID;
        if (!id) continue;
        RunningApp app;
        app.name = applicationName(window.desktopID, window.windowClass.value_or(*id)).value_or(*id);
        app.desktopID = desktopFileName(*id) ? *id : names.desktopID(*id).value_or("");
        if (app.name.empty() || !seen.insert(app.name).second) continue;
        found.push_back(std::move(app));
    }
    return found;
}

RunningApps desktopRunningApps() {
    std::shared_ptr<WindowSystem> windows = makeX11WindowSystem();
    std::shared_ptr<AppNames> names = makeGioAppNames();
    const auto own = static_cast<int32_t>(getpid());
    return [windows, names, own] { return runningApps(*windows, *names, own); };
}

}  // namespace kessa
