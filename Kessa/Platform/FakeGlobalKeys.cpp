#include "Kessa/Platform/FakeGlobalKeys.h"

#include "KessaCore/Model/KeyPositions.h"

namespace kessa {

std::optional<GlobalKeys::GrabID> FakeGlobalKeys::grab(std::uint16_t keyCode, KeyModifiers modifiers,
                                                       std::string& reason) {
    if (!hasKey(keyCode)) {
        reason = "key code " + std::to_string(keyCode) + " has no key on this keyboard";
        return std::nullopt;
    }
    if (refused_.contains({keyCode, modifiers.rawValue})) {
        reason = "X error 10";
        return std::nullopt;
    }
    const GrabID id = next_++;
    grabs_[id] = Grab{keyCode, modifiers};
    return id;
}

bool FakeGlobalKeys::hasKey(std::uint16_t keyCode) const {
    return evdevCode(keyCode).has_value();
}

bool FakeGlobalKeys::press(Grab grab) {
    if (paused_) return false;
    for (const auto& [id, live] : grabs_) {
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
