#include "KessaCore/Model/Shortcuts.h"

#include <array>
#include <string>

#include "KessaCore/Base/DecodingError.h"
#include "KessaCore/Base/Unicode.h"

namespace kessa {

using Json = nlohmann::json;

std::uint16_t keyCode(ModifierKey key) {
    switch (key) {
        case ModifierKey::rightCommand:
            return 54;
        case ModifierKey::leftCommand:
            return 55;
        case ModifierKey::rightOption:
            return 61;
        case ModifierKey::leftOption:
            return 58;
        case ModifierKey::rightControl:
            return 62;
        case ModifierKey::leftControl:
            return 59;
        case ModifierKey::rightShift:
            return 60;
        case ModifierKey::leftShift:
            return 56;
        case ModifierKey::function:
            return 63;
    }
    return 0;
}

Json Trigger::toJson() const {
    if (const Key* k = asKey())
        return Json{{"key", {{"code", k->code}, {"modifiers", k->modifiers.rawValue}}}};
    return Json{{"modifier", {{"_0", std::string(kModifierKeyTexts.text(*asModifier()))}}}};
}

Trigger Trigger::fromJson(const Json& json) {
    json_fields::requireObject(json, "shortcut");
    const bool hasKey = json.contains("key");
    const bool hasModifier = json.contains("modifier");
    if (hasKey == hasModifier) throw DecodingError("Invalid number of keys found, expected one.");

    if (hasKey) {
        const Json& body = json.at("key");
        json_fields::requireObject(body, "shortcut's key");
        if (!body.contains("code") || !body.contains("modifiers"))
            throw DecodingError("A key shortcut needs both “code” and “modifiers”.");
        const Json& code = body.at("code");
        if (!code.is_number_integer() || code.get<std::int64_t>() < 0 || code.get<std::int64_t>() > 0xFFFF ||
            (code.is_number_unsigned() && code.get<std::uint64_t>() > 0xFFFF))
            throw DecodingError("The key code of a shortcut is not a whole number from 0 to 65535.");
        std::int64_t modifiers = 0;
        json_fields::decode(body.at("modifiers"), "modifiers", modifiers);
        return Trigger::key(static_cast<std::uint16_t>(code.get<std::int64_t>()), KeyModifiers(modifiers));
    }

    const Json& body = json.at("modifier");
    json_fields::requireObject(body, "shortcut's modifier");
    const Json* name = body.contains("_0") ? &body.at("_0") : nullptr;
    std::optional<ModifierKey> key;
    if (name && name->is_string()) key = kModifierKeyTexts.parse(name->get_ref<const std::string&>());
    if (!key) throw DecodingError("The modifier key of a shortcut is not one of the nine known keys.");
    return Trigger::modifier(*key);
}

namespace {

std::string modifierKeyLabel(ModifierKey key) {
    switch (key) {
        case ModifierKey::rightCommand:
            return "Right Super";
        case ModifierKey::leftCommand:
            return "Left Super";
        case ModifierKey::rightOption:
            return "Right Alt";
        case ModifierKey::leftOption:
            return "Left Alt";
        case ModifierKey::rightControl:
            return "Right Ctrl";
        case ModifierKey::leftControl:
            return "Left Ctrl";
        case ModifierKey::rightShift:
            return "Right Shift";
        case ModifierKey::leftShift:
            return "Left Shift";
        case ModifierKey::function:
            return "Fn";
    }
    return {};
}

// Keys that type no character (or whose character would be invisible), by the names desktop settings
// and menus give them.
// clang-format off
constexpr std::pair<std::uint16_t, const char*> kNamedKeys[] = {
    {36, "Return"}, {48, "Tab"}, {49, "Space"}, {51, "Backspace"}, {53, "Esc"}, {117, "Delete"},
    {114, "Insert"}, {115, "Home"}, {119, "End"}, {116, "Page Up"}, {121, "Page Down"},
    {123, "Left"}, {124, "Right"}, {125, "Down"}, {126, "Up"}, {57, "Caps Lock"}, {110, "Menu"},
    {76, "Enter"},
    {122, "F1"}, {120, "F2"}, {99, "F3"}, {118, "F4"}, {96, "F5"}, {97, "F6"}, {98, "F7"},
    {100, "F8"}, {101, "F9"}, {109, "F10"}, {103, "F11"}, {111, "F12"}, {105, "F13"},
    {107, "F14"}, {113, "F15"}, {106, "F16"}, {64, "F17"}, {79, "F18"}, {80, "F19"}, {90, "F20"},
};
// clang-format on

}  // namespace

std::vector<std::string> Trigger::keys(const KeyCharacter& character) const {
    if (const ModifierKey* key = asModifier()) return {modifierKeyLabel(*key)};
    const Key& key = *asKey();
    std::vector<std::string> labels;
    constexpr std::pair<KeyModifiers, const char*> kOrder[] = {{KeyModifiers::control, "Ctrl"},
                                                               {KeyModifiers::option, "Alt"},
                                                               {KeyModifiers::shift, "Shift"},
                                                               {KeyModifiers::command, "Super"}};
    for (const auto& [modifier, label] : kOrder)
        if (key.modifiers.contains(modifier)) labels.emplace_back(label);
    for (const auto& [code, name] : kNamedKeys) {
        if (code == key.code) {
            labels.emplace_back(name);
            return labels;
        }
    }
    std::optional<std::string> typed = character ? character(key.code) : std::nullopt;
    if (typed && !typed->empty())
        labels.push_back(unicode::uppercased(*typed));
    else
        labels.push_back("#" + std::to_string(key.code));
    return labels;
}

std::string Trigger::label(const std::vector<std::string>& keys) {
    std::string joined;
    for (const std::string& key : keys) {
        if (!joined.empty()) joined += '+';
        joined += key;
    }
    return joined;
}

namespace {

using Slot = std::optional<Trigger> Shortcuts::*;
constexpr std::array<std::pair<const char*, Slot>, 4> kSlots{{
    {"toggleRecording", &Shortcuts::toggleRecording},
    {"pushToTalk", &Shortcuts::pushToTalk},
    {"cancelRecording", &Shortcuts::cancelRecording},
    {"changeMode", &Shortcuts::changeMode},
}};

}  // namespace

const Shortcuts& Shortcuts::defaults() {
    static const Shortcuts value{
        Trigger::key(49, KeyModifiers::control | KeyModifiers::option),
        Trigger::modifier(ModifierKey::rightControl),
        Trigger::key(53, KeyModifiers()),
        Trigger::key(40, KeyModifiers::option | KeyModifiers::shift),
    };
    return value;
}

Json Shortcuts::toJson() const {
    Json json = Json::object();
    for (const auto& [name, slot] : kSlots)
        if (this->*slot) json[name] = (this->*slot)->toJson();
    return json;
}

Shortcuts Shortcuts::fromJson(const Json& json) {
    json_fields::requireObject(json, "shortcuts value");
    Shortcuts shortcuts;
    for (const auto& [name, slot] : kSlots)
        if (const Json* value = json_fields::member(json, name)) shortcuts.*slot = Trigger::fromJson(*value);
    return shortcuts;
}

}  // namespace kessa
