#include "Kessa/Platform/HeldKeys.h"

#include <algorithm>

namespace kessa {

HeldKeys& HeldKeys::shared() {
    static HeldKeys held;
    return held;
}

void HeldKeys::report(const void* source, std::vector<Trigger> held) {
    const std::vector<Trigger> before = all();
    if (held.empty()) {
        bySource_.erase(source);
    } else {
        bySource_[source] = std::move(held);
    }
    if (all() != before) emit changed();
}

bool HeldKeys::holds(const std::optional<Trigger>& trigger) const {
    if (!trigger || !trigger->asKey()) return false;
    // Bits no modifier key stands for are not grabbed, so they do not tell combinations apart.
    constexpr KeyModifiers known =
        KeyModifiers::command | KeyModifiers::option | KeyModifiers::control | KeyModifiers::shift;
    const Trigger grabbed = Trigger::key(trigger->asKey()->code, trigger->asKey()->modifiers & known);
    const std::vector<Trigger> held = all();
    return std::find(held.begin(), held.end(), grabbed) != held.end();
}

std::vector<Trigger> HeldKeys::all() const {
    std::vector<Trigger> once;
    for (const auto& [source, held] : bySource_)
        for (const Trigger& trigger : held)
            if (std::find(once.begin(), once.end(), trigger) == once.end()) once.push_back(trigger);
    return once;
}

std::string HeldKeys::warning(const std::string& label) {
    return "Another program already uses " + label + ". Choose another shortcut.";
}

}  // namespace kessa
