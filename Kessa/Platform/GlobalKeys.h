// System-wide keys: key combinations taken for this program whatever window is in front, and every
// key press and release watched without taking it from anyone. Keys are named by the stored virtual
// key codes (positions on the ANSI keyboard). Used on the main thread only; callbacks come there.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "KessaCore/Model/Shortcuts.h"

namespace kessa {

class GlobalKeys {
  public:
    using GrabID = std::uint32_t;
    // When a key changed, in milliseconds on the key source's own clock, which wraps (X's every 49.7
    // days): only the difference of two is meaningful.
    using KeyTime = std::uint32_t;
    static std::chrono::milliseconds between(KeyTime earlier, KeyTime later) {
        return std::chrono::milliseconds(static_cast<KeyTime>(later - earlier));
    }

    // One key going down or up, as seen while watching.
    struct Change {
        // The key's virtual code; nothing for a key the stored codes cannot name.
        std::optional<std::uint16_t> keyCode;
        bool down = false;
        // A modifier key (Shift, Control, Alt, Super, the lock keys) rather than a typing key.
        bool isModifier = false;
        // Whether any of Shift, Control, Alt and Super is held once this change has happened.
        bool modifiersHeld = false;
        // When it happened; nothing when the source does not say.
        std::optional<KeyTime> time;
    };

    // Why a combination could not be taken.
    struct Refusal {
        // A short phrase for the log ("X error 10").
        std::string reason;
        // Another program holds the combination.
        bool heldElsewhere = false;
    };

    GlobalKeys() = default;
    GlobalKeys(const GlobalKeys&) = delete;
    GlobalKeys& operator=(const GlobalKeys&) = delete;
    virtual ~GlobalKeys() = default;

    // Takes the combination for this program. On refusal gives nothing and says why. While paused the
    // combination is only noted and taken when the pause ends.
    virtual std::optional<GrabID> grab(std::uint16_t keyCode, KeyModifiers modifiers, Refusal& refusal) = 0;
    virtual void ungrab(GrabID grab) = 0;
    // Whether the keyboard has a key at that position at all.
    virtual bool hasKey(std::uint16_t keyCode) const = 0;
    // Starts or stops reporting every key change through `onChange`.
    virtual void setWatching(bool watching) = 0;
    // While paused every combination is released and no key change is reported; on resume the
    // combinations are taken again, and keys held at that moment stay silent until they are released.
    virtual void setPaused(bool paused) = 0;

    // Once per physical press of a grabbed combination (held keys do not repeat it).
    std::function<void(GrabID)> onGrabbedPress;
    // Every press and release while watching; a held key reports its press once.
    std::function<void(const Change&)> onChange;
    // A grab taken again at the end of a pause: another program holds it now (true), or it is ours
    // again after such a refusal (false).
    std::function<void(GrabID, bool heldElsewhere)> onHeldElsewhere;
};

}  // namespace kessa
