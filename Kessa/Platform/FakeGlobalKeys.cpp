#include "Kessa/Platform/FakeGlobalKeys.h"

#include <vector>

#include "KessaCore/Model/KeyPositions.h"

namespace kessa {

std::optional<GlobalKeys::GrabID> FakeGlobalKeys::grab(std::uint16_t keyCode, KeyModifiers modifiers,
                                                       Refusal& refusal) {
    if (!hasKey(keyCode)) {
        refusal = {"key code " + std::to_string(keyCode) + " has no key on this keyboard", false};
        return std::nullopt;
    }
    if (!paused_ && refused_.contains({keyCode, modifiers.rawValue})) {
        refusal = {"X error 10", true};
        return std::nullopt;
    }
    const GrabID id = next_++;
    grabs_[id] = Grab{keyCode, modifiers};
    return id;
}

void FakeGlobalKeys::setPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    if (paused) return;
    std::vector<std::pair<GrabID, bool>> changed;
    for (const auto& [id, grab] : grabs_) {
        const bool held = refused_.contains({grab.keyCode, grab.modifiers.rawValue});
        if (held != heldElsewhere_.contains(id)) changed.emplace_back(id, held);
        if (held) {
            heldElsewhere_.insert(id);
        } else {
            heldElsewhere_.erase(id);
        }
    }
    for (const auto& [id, held] : changed)
        if (grabs_.contains(id) && onHeldElsewhere) onHeldElsewhere(id, held);
}

bool FakeGlobalKeys::hasKey(std::uint16_t keyCode) const {
    return evdevCode(keyCode).has_value();
}

bool FakeGlobalKeys::press(Grab grab) {
    if (paused_) return false;
    for (const auto& [id, live] : grabs_) {
        if (heldElsewhere_.contains(id)) continue;
        if (live == grab) {
            if (onGrabbedPress) onGrabbedPress(id);
            return true;
        }
    }
    return false;
}

bool FakeGlobalKeys::change(const Change& change) {
    if (!watching_ || paused_) return false;
    if (onChange) onChange(change);
    return true;
}

}  // namespace kessa
