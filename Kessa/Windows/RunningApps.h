// The running applications as the mode pages see them: one entry per regular application with a
// window, its display name and its desktop id (empty when only its window class is known).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kessa {

struct RunningApp {
    std::string name;
    std::string desktopID;
};
using RunningApps = std::function<std::vector<RunningApp>()>;

}  // namespace kessa
