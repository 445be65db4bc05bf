#include "KessaCore/Model/ShortcutHolders.h"

#include <utility>

namespace kessa {
namespace {

const std::pair<std::optional<Trigger> Shortcuts::*, const char*> kGlobals[] = {
    {&Shortcuts::toggleRecording, "Toggle Recording"},
    {&Shortcuts::cancelRecording, "Cancel Recording"},
    {&Shortcuts::changeMode, "Change mode"},
    {&Shortcuts::pushToTalk, "Push to Talk"},
};

std::string modeName(const Mode& mode) {
    return "The " + (mode.name.empty() ? mode.key : mode.name) + " mode";
}

}  // namespace

std::optional<std::string> otherShortcutHolder(const Trigger& trigger, const ShortcutAction& self,
                                               const Shortcuts& shortcuts, const std::vector<Mode>& modes) {
    for (const auto& [field, name] : kGlobals) {
        if (self.global != field && shortcuts.*field == trigger) return name;
    }
    for (const Mode& mode : modes) {
        if ((self.global || mode.key != self.modeKey) && mode.shortcut == trigger) return modeName(mode);
    }
    return std::nullopt;
}

}  // namespace kessa
