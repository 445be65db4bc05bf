#include "Kessa/Dictation/Destination.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "KessaCore/TextRules/InsertionFit.h"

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
    destination.frontWindowID = app->window;
    destination.windowClass = app->windowClass;
    return destination;
}

void Destination::resolveFocus(Accessibility& accessibility) {
    if (isKessa()) return;
    element = accessibility.focusedElement(pid);
    window = element ? accessibility.windowOf(*element) : std::nullopt;
    if (!window) window = accessibility.focusedWindow(pid);
}

std::optional<std::string> Destination::focusLost(FrontWindow& frontWindow,
                                                  Accessibility& accessibility) const {
    if (isKessa()) return "the text was for this program's own window";
    auto app = frontWindow.front();
    if (!app) return "no window is in front";
    if (app->pid != pid) return "another application is in front";
    if (frontWindowID != 0 && app->window != frontWindowID)
        return "another window of the application is in front";
    if (element) {
        const std::optional<bool> focused = accessibility.hasFocus(*element);
        if (focused == false) return "another field has the focus";
        if (focused == true || frontWindowID != 0) return std::nullopt;
    }
    // Nothing the accessibility bus says contradicts the window manager.
    if (frontWindowID != 0) return std::nullopt;
    if (window) {
        auto now = accessibility.focusedWindow(pid);
        if (now && *now == *window) return std::nullopt;
        return "another window has the focus";
    }
    return "the focused field was never found";
}

std::string Destination::fittedToField(const std::string& text, Accessibility& accessibility) const {
    if (!element) return text;
    const auto before = accessibility.attribute(*element, AccessibleAttribute::textBeforeInsertion);
    return before ? InsertionFit::fitted(text, *before) : text;
}

bool Destination::pastesSelectionOnly() const {
    static const std::set<std::string> kSelectionOnly = {"xterm", "uxterm", "rxvt", "urxvt", "rxvt-unicode"};
    for (const auto& name : {windowClass, bundleID}) {
        if (!name) continue;
        std::string lower = *name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (kSelectionOnly.count(lower)) return true;
    }
    return false;
}

bool Destination::isTerminal(Accessibility& accessibility) const {
    if (auto info = app(); info && info->isTerminal()) return true;
    if (auto byClass = AppCatalog::info(windowClass); byClass && byClass->isTerminal()) return true;
    return element && accessibility.attribute(*element, AccessibleAttribute::role) == kTerminalRole;
}

}  // namespace kessa
