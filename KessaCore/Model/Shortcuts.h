// Keyboard shortcuts as stored: a key with modifier flags, or one modifier key held alone, and the
// four global shortcuts of dictation. Plain values; reading fails with DecodingError.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "KessaCore/Base/StoredEnum.h"

namespace kessa {

// A bit set of modifier keys held with a key. Any integer is a valid raw value, foreign bits included.
struct KeyModifiers {
    std::int64_t rawValue = 0;

    static const KeyModifiers command;
    static const KeyModifiers option;
    static const KeyModifiers control;
    static const KeyModifiers shift;

    constexpr KeyModifiers() = default;
    constexpr explicit KeyModifiers(std::int64_t raw) : rawValue(raw) {}

    constexpr bool contains(KeyModifiers other) const {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr void insert(KeyModifiers other) { rawValue |= other.rawValue; }
    constexpr void remove(KeyModifiers other) { rawValue &= ~other.rawValue; }

    friend constexpr KeyModifiers operator|(KeyModifiers a, KeyModifiers b) {
        return KeyModifiers(a.rawValue | b.rawValue);
    }
    friend constexpr KeyModifiers operator&(KeyModifiers a, KeyModifiers b) {
        return KeyModifiers(a.rawValue & b.rawValue);
    }
    // Difference: the members of a that are not in b.
    friend constexpr KeyModifiers operator-(KeyModifiers a, KeyModifiers b) {
        return KeyModifiers(a.rawValue & ~b.rawValue);
    }
    constexpr bool operator==(const KeyModifiers&) const = default;
};

inline constexpr KeyModifiers KeyModifiers::command{1};
inline constexpr KeyModifiers KeyModifiers::option{2};
inline constexpr KeyModifiers KeyModifiers::control{4};
inline constexpr KeyModifiers KeyModifiers::shift{8};

// One physical modifier key.
enum class ModifierKey {
    rightCommand,
    leftCommand,
    rightOption,
    leftOption,
    rightControl,
    leftControl,
    rightShift,
    leftShift,
    function
};

inline constexpr EnumTexts<ModifierKey, 9> kModifierKeyTexts({{
    {ModifierKey::rightCommand, "rightCommand"},
    {ModifierKey::leftCommand, "leftCommand"},
    {ModifierKey::rightOption, "rightOption"},
    {ModifierKey::leftOption, "leftOption"},
    {ModifierKey::rightControl, "rightControl"},
    {ModifierKey::leftControl, "leftControl"},
    {ModifierKey::rightShift, "rightShift"},
    {ModifierKey::leftShift, "leftShift"},
    {ModifierKey::function, "function"},
}});

// The virtual key code the stored triggers use for this key.
std::uint16_t keyCode(ModifierKey key);

// The character a key types in the user's current keyboard layout, without modifiers; nothing for a dead
// key or a key that types none.
using KeyCharacter = std::function<std::optional<std::string>(std::uint16_t keyCode)>;

// A key pressed with exactly some modifiers, or one modifier key held alone.
class Trigger {
  public:
    struct Key {
        std::uint16_t code = 0;
        KeyModifiers modifiers;
        bool operator==(const Key&) const = default;
    };

    static Trigger key(std::uint16_t code, KeyModifiers modifiers) { return Trigger(Key{code, modifiers}); }
    static Trigger modifier(ModifierKey key) { return Trigger(key); }

    // The payload of the case this trigger is, or nullptr.
    const Key* asKey() const { return std::get_if<Key>(&value_); }
    const ModifierKey* asModifier() const { return std::get_if<ModifierKey>(&value_); }

    // The names on the trigger's key chips, as a Linux desktop writes them: "Right Ctrl" for a modifier
    // key alone; for a combination the modifiers in the order Ctrl, Alt, Shift, Super, then the key
    // ("Space", "Return", "Esc", "F1", the character the key types in upper case, else "#" and its code).
    // `character` may be empty: keys that need the layout then show their code.
    std::vector<std::string> keys(const KeyCharacter& character) const;
    // The chips as one line: "Ctrl+Alt+Space", "Alt+Shift+K", "Esc".
    std::string label(const KeyCharacter& character) const { return label(keys(character)); }
    // Joins key names with "+".
    static std::string label(const std::vector<std::string>& keys);

    // JSON: {"key": {"code", "modifiers"}} or {"modifier": {"_0": name}}.
    nlohmann::json toJson() const;
    // Throws DecodingError ("Invalid number of keys found, expected one." when not exactly one case).
    static Trigger fromJson(const nlohmann::json& json);

    bool operator==(const Trigger&) const = default;

  private:
    explicit Trigger(std::variant<Key, ModifierKey> value) : value_(value) {}
    std::variant<Key, ModifierKey> value_;
};

// The four global shortcuts; an absent trigger means that shortcut is off.
struct Shortcuts {
    std::optional<Trigger> toggleRecording;
    std::optional<Trigger> pushToTalk;
    std::optional<Trigger> cancelRecording;
    std::optional<Trigger> changeMode;

    // Ctrl+Alt+Space (Alt+Space opens the window menu in openbox, GNOME and Xfce), the right Control
    // key alone (PC keyboards often lack a right Super key), Escape, Alt+Shift+K.
    static const Shortcuts& defaults();

    // Absent triggers are left out; a missing or null member reads as off.
    nlohmann::json toJson() const;
    // Throws DecodingError when the value is not an object or any trigger in it fails to read.
    static Shortcuts fromJson(const nlohmann::json& json);

    bool operator==(const Shortcuts&) const = default;
};

}  // namespace kessa
