#include "Kessa/Dictation/Destination.h"

#include <unistd.h>

namespace kessa {

bool Destination::isKessa() const {
    return pid == static_cast<int32_t>(getpid());
}

std::optional<Destination> Destination::front(FrontWindow& frontWindow) {
    auto app = frontWindow.front();
    if (!app) return std::nullopt;
    Destination destination;
    destination.pid = app->pid;
    destination.bundleID = app->bundleID;
    destination.appName = app->appName;
    return destination;
}

void Destination::resolveFocus(Accessibility& accessibility) {
    if (isKessa()) return;
    element = accessibility.focusedElement(pid);
    window = element ? accessibility.windowOf(*element) : std::nullopt;
    if (!window) window = accessibility.focusedWindow(pid);
}

bool Destination::isStillFocused(FrontWindow& frontWindow, Accessibility& accessibility) const {
    auto app = frontWindow.front();
    if (!app || app->pid != pid) return false;
    if (element) {
        auto now = accessibility.focusedElement(pid);
        return now && *now == *element;
    }
    if (window) {
        auto now = accessibility.focusedWindow(pid);
        return now && *now == *window;
    }
    return false;
}

bool Destination::isTerminal(Accessibility& accessibility) const {
    if (auto info = app(); info && info->isTerminal()) return true;
    return element && accessibility.attribute(*element, AccessibleAttribute::role) == kTerminalRole;
}

}  // namespace kessa
