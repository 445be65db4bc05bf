// The running applications as the mode pages see them: one entry per regular application with a
// window, its display name and its desktop id (empty when only its window class is known).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kessa {

class AppNames;
class WindowSystem;

struct RunningApp {
    std::string name;
    std::string desktopID;

    bool operator==(const RunningApp&) const = default;
};
using RunningApps = std::function<std::vector<RunningApp>()>;

// The applications of the window manager's client list (the windows a taskbar shows), in its order,
// one entry per name. Each is named as the front window names it (the desktop file of its desktop-file
// id, else of its window class, else the class itself), so that a mode turns on for the very name the
// editor offered; the desktop id is the matching desktop file's, for its icon. The windows of the
// process `ownPid` are left out.
std::vector<RunningApp> runningApps(WindowSystem& windows, AppNames& names, int32_t ownPid);

// The lister of this desktop: X11's client list and the installed desktop files, this program's own
// windows left out. Lists nothing without a display.
RunningApps desktopRunningApps();

}  // namespace kessa
