// The rule that turns the keys pressed while a shortcut recorder records into the shortcut to store.
// Events come in the stored codes (ANSI positions) with the event flags of the stored format; the
// desktop's key events are first turned into these by XKeyCapture below.
#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "KessaCore/Model/Shortcuts.h"

namespace kessa {

class ShortcutCapture {
  public:
    // Event flag bits.
    static constexpr std::uint64_t kCapsLock = 0x10000;
    static constexpr std::uint64_t kShift = 0x20000;
    static constexpr std::uint64_t kControl = 0x40000;
    static constexpr std::uint64_t kOption = 0x80000;
    static constexpr std::uint64_t kCommand = 0x100000;
    static constexpr std::uint64_t kNumericPad = 0x200000;
    static constexpr std::uint64_t kFunction = 0x800000;
    // A modifier that is still down in a flags change.
    static constexpr std::uint64_t kHeldMask = 0x9e0000;
    // Any modifier at all, Caps Lock included: Delete and Escape with one of these are plain keys.
    static constexpr std::uint64_t kDeviceIndependentMask = 0xFFFF0000;

    static constexpr std::uint16_t kDelete = 51;
    static constexpr std::uint16_t kEscape = 53;
    static constexpr std::uint16_t kCapsLockKey = 57;

    struct Event {
        enum class Type { flagsChanged, keyDown };
        Type type = Type::keyDown;
        std::uint16_t keyCode = 0;
        std::uint64_t flags = 0;

        static Event flagsChanged(std::uint16_t code, std::uint64_t flags) {
            return {Type::flagsChanged, code, flags};
        }
        static Event keyDown(std::uint16_t code, std::uint64_t flags) { return {Type::keyDown, code, flags}; }
    };

    // What one event does: store `trigger` (absent clears the shortcut) when `stores`, and end the
    // recording when `stops`. Every event is consumed either way.
    struct Outcome {
        bool stores = false;
        std::optional<Trigger> trigger;
        bool stops = false;
        bool operator==(const Outcome&) const = default;

        static Outcome none() { return {}; }
        static Outcome store(std::optional<Trigger> trigger) { return {true, trigger, true}; }
        static Outcome stop() { return {false, std::nullopt, true}; }
    };

    // modifierOnly: one modifier key held alone is recorded; otherwise a key with its modifiers.
    // acceptsEscape: Escape is recorded like any key instead of ending the recording.
    ShortcutCapture(bool modifierOnly, bool acceptsEscape);

    // Forgets the pending modifier; called when a recording starts and ends.
    void reset() { pendingModifier_.reset(); }
    Outcome handle(const Event& event);

    std::optional<ModifierKey> pendingModifier() const { return pendingModifier_; }
    bool modifierOnly() const { return modifierOnly_; }
    bool acceptsEscape() const { return acceptsEscape_; }

  private:
    bool modifierOnly_;
    bool acceptsEscape_;
    std::optional<ModifierKey> pendingModifier_;
};

// Turns X key presses and releases into capture events. The held modifier positions are kept here
// from the presses and releases themselves: the key state's modifier bits depend on the layout (under
// "de" the right Alt key is AltGr and sets no Alt bit), so only the Lock bit is read from the state.
class XKeyCapture {
  public:
    static constexpr unsigned kCapsLockXKey = 66;
    static constexpr unsigned kNumLockXKey = 77;
    // The X state's Lock bit.
    static constexpr unsigned kLockMask = 0x2;

    // The event to hand to ShortcutCapture, or nothing when the key is only swallowed (a release of a
    // typing key, a repeated modifier press, a key the stored codes cannot name).
    std::optional<ShortcutCapture::Event> translate(unsigned xKeyCode, bool press, bool autoRepeat,
                                                    unsigned xState);
    // Forgets every held key; called when a recording starts.
    void reset() { held_.clear(); }

    // The modifier key at that X key position, if it is one of the eight the shortcuts can name.
    static std::optional<ModifierKey> modifierAt(unsigned xKeyCode);

  private:
    std::uint64_t flags(unsigned xState) const;
    std::set<ModifierKey> held_;
};

}  // namespace kessa
