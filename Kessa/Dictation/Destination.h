// Where a dictation's text goes: the front application and its top-level window when the recording
// started and, through the accessibility tree, its focused element and window. A plain value; the
// services it reads are passed in.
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
    // The window manager's top-level window and its class; 0 and none when it could not be told.
    unsigned long frontWindowID = 0;
    std::optional<std::string> windowClass;

    // The destination is this program.
    bool isKessa() const;
    std::optional<AppInfo> app() const { return AppCatalog::info(bundleID); }

    // The front application, without element or window; none when nothing is in front.
    static std::optional<Destination> front(FrontWindow& frontWindow);
    // Fills element and window; does nothing for this program's own process.
    void resolveFocus(Accessibility& accessibility);
    // Why the text would not land where it was meant to, as a short sentence; none while the same
    // top-level window is in front (the window manager is the authority on that) and the element
    // found at the start still has the focus or cannot be asked. Without an element the top-level
    // window decides (terminals and other applications the accessibility bus does not know), else the
    // accessibility window; with neither the answer is always a reason.
    std::optional<std::string> focusLost(FrontWindow& frontWindow, Accessibility& accessibility) const;
    bool isStillFocused(FrontWindow& frontWindow, Accessibility& accessibility) const {
        return !focusLost(frontWindow, accessibility);
    }
    // Wants Control+Shift+V: a terminal by the catalog (its desktop-file id, else its window class)
    // or by its focused element's role.
    bool isTerminal(Accessibility& accessibility) const;
    // The text fitted to what the focused field holds before its insertion point (a space after a
    // word, a capital only where a sentence starts); unchanged when the field does not tell.
    std::string fittedToField(const std::string& text, Accessibility& accessibility) const;
    // A terminal that binds no key to paste the clipboard, only Shift+Insert for the primary selection:
    // xterm and rxvt by their window class.
    bool pastesSelectionOnly() const;
};

}  // namespace kessa
