#include "KessaCore/Model/ShortcutCapture.h"

#include <array>
#include <utility>

#include "KessaCore/Model/KeyPositions.h"

namespace kessa {

namespace {

constexpr std::array<ModifierKey, 9> kAllModifierKeys = {
    ModifierKey::rightCommand, ModifierKey::leftCommand,  ModifierKey::rightOption,
    ModifierKey::leftOption,   ModifierKey::rightControl, ModifierKey::leftControl,
    ModifierKey::rightShift,   ModifierKey::leftShift,    ModifierKey::function};

// The eight positions PC keyboards have, by X key code (evdev code + 8).
constexpr std::array<std::pair<unsigned, ModifierKey>, 8> kModifierXKeys = {{
    {134, ModifierKey::rightCommand},
    {133, ModifierKey::leftCommand},
    {108, ModifierKey::rightOption},
    {64, ModifierKey::leftOption},
    {105, ModifierKey::rightControl},
    {37, ModifierKey::leftControl},
    {62, ModifierKey::rightShift},
    {50, ModifierKey::leftShift},
}};

}  // namespace

ShortcutCapture::ShortcutCapture(bool modifierOnly, bool acceptsEscape)
    : modifierOnly_(modifierOnly), acceptsEscape_(acceptsEscape) {}

ShortcutCapture::Outcome ShortcutCapture::handle(const Event& event) {
    if (event.type == Event::Type::flagsChanged) {
        if (!modifierOnly_) return Outcome::none();
        std::optional<ModifierKey> key;
        for (ModifierKey candidate : kAllModifierKeys) {
            if (keyCode(candidate) == event.keyCode) {
                key = candidate;
                break;
            }
        }
        if (event.flags & kHeldMask) {
            if (key) pendingModifier_ = key;
            return Outcome::none();
        }
        if (!pendingModifier_) return Outcome::none();
        Trigger stored = Trigger::modifier(*pendingModifier_);
        pendingModifier_.reset();
        return Outcome::store(stored);
    }

    pendingModifier_.reset();
    const bool anyModifier = (event.flags & kDeviceIndependentMask) != 0;
    if (event.keyCode == kDelete && !anyModifier) return Outcome::store(std::nullopt);
    if (event.keyCode == kEscape && !acceptsEscape_ && !anyModifier) return Outcome::stop();
    if (modifierOnly_) return Outcome::none();

    KeyModifiers modifiers;
    if (event.flags & kCommand) modifiers.insert(KeyModifiers::command);
    if (event.flags & kOption) modifiers.insert(KeyModifiers::option);
    if (event.flags & kControl) modifiers.insert(KeyModifiers::control);
    if (event.flags & kShift) modifiers.insert(KeyModifiers::shift);
    return Outcome::store(Trigger::key(event.keyCode, modifiers));
}

std::optional<ModifierKey> XKeyCapture::modifierAt(unsigned xKeyCode) {
    for (const auto& [code, key] : kModifierXKeys) {
        if (code == xKeyCode) return key;
    }
    return std::nullopt;
}

std::uint64_t XKeyCapture::flags(unsigned xState) const {
    auto either = [this](ModifierKey left, ModifierKey right) {
        return held_.count(left) > 0 || held_.count(right) > 0;
    };
    std::uint64_t result = 0;
    if (either(ModifierKey::leftShift, ModifierKey::rightShift)) result |= ShortcutCapture::kShift;
    if (either(ModifierKey::leftControl, ModifierKey::rightControl)) result |= ShortcutCapture::kControl;
    if (either(ModifierKey::leftOption, ModifierKey::rightOption)) result |= ShortcutCapture::kOption;
    if (either(ModifierKey::leftCommand, ModifierKey::rightCommand)) result |= ShortcutCapture::kCommand;
    if (xState & kLockMask) result |= ShortcutCapture::kCapsLock;
    return result;
}

std::optional<ShortcutCapture::Event> XKeyCapture::translate(unsigned xKeyCode, bool press, bool autoRepeat,
                                                             unsigned xState) {
    if (auto key = modifierAt(xKeyCode)) {
        if (press && autoRepeat) return std::nullopt;
        if (press) {
            held_.insert(*key);
        } else {
            held_.erase(*key);
        }
        return ShortcutCapture::Event::flagsChanged(kessa::keyCode(*key), flags(xState));
    }
    if (xKeyCode == kCapsLockXKey || xKeyCode == kNumLockXKey) {
        if (press && autoRepeat) return std::nullopt;
        // Lock keys are no modifier a shortcut can name: their code matches no modifier key.
        std::uint16_t code = xKeyCode == kCapsLockXKey ? ShortcutCapture::kCapsLockKey
                                                       : virtualKeyCodeOfXKey(xKeyCode).value_or(0xFFFF);
        return ShortcutCapture::Event::flagsChanged(code, flags(xState));
    }
    if (!press) return std::nullopt;
    auto code = virtualKeyCodeOfXKey(xKeyCode);
    if (!code) return std::nullopt;
    return ShortcutCapture::Event::keyDown(*code, flags(xState));
}

}  // namespace kessa
