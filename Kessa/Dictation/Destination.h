// Where a dictation's text goes: the front application when the recording started and, through the
// accessibility tree, its focused element and window. A plain value; the services it reads are
// passed in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Kessa/Platform/Accessibility.h"
#include "Kessa/Platform/FrontWindow.h"
#include "KessaCore/Model/AppCatalog.h"

namespace kessa {

struct Destination {
    int32_t pid = 0;
    std::optional<std::string> bundleID;
    std::optional<std::string> appName;
    std::optional<AccessibleElement> element;
    std::optional<AccessibleElement> window;

    // The destination is this program.
    bool isKessa() const;
    std::optional<AppInfo> app() const { return AppCatalog::info(bundleID); }

    // The front application, without element or window; none when nothing is in front.
    static std::optional<Destination> front(FrontWindow& frontWindow);
    // Fills element and window; does nothing for this program's own process.
    void resolveFocus(Accessibility& accessibility);
    // The same application is in front and the same element (else window) has the focus. A
    // destination without element or window is never still focused.
    bool isStillFocused(FrontWindow& frontWindow, Accessibility& accessibility) const;
    // Wants Control+Shift+V: a terminal by the catalog or by its focused element's role.
    bool isTerminal(Accessibility& accessibility) const;
};

}  // namespace kessa
