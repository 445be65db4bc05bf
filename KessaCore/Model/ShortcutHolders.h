// Which action holds a shortcut, among the four global ones and each mode's own: a press must mean one
// thing, so the recorders refuse keys that another action holds. Pure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KessaCore/Model/Mode.h"
#include "KessaCore/Model/Shortcuts.h"

namespace kessa {

// One action that a shortcut starts: a global shortcut of the settings, or a mode by its key.
struct ShortcutAction {
    std::optional<Trigger> Shortcuts::*global = nullptr;
    std::string modeKey;

    static ShortcutAction of(std::optional<Trigger> Shortcuts::*field) { return {field, {}}; }
    static ShortcutAction ofMode(std::string key) { return {nullptr, std::move(key)}; }
};

// The name, as the start of a sentence ("Toggle Recording", "The Mail mode"), of an action other than
// `self` whose shortcut is `trigger`, when there is one; the global shortcuts come first, in the
// order the Configuration page lists them, then the modes in their order.
std::optional<std::string> otherShortcutHolder(const Trigger& trigger, const ShortcutAction& self,
                                               const Shortcuts& shortcuts, const std::vector<Mode>& modes);

}  // namespace kessa
