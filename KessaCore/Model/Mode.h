// One dictation mode and its parts, the built-in modes, and the small rules other code asks of a
// mode: whether it rewrites into a destination, which context it reads, and which pages select it.
// Reading a mode's JSON object throws DecodingError only for the values that make a file unreadable.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KessaCore/Base/StoredEnum.h"
#include "KessaCore/Model/AppCatalog.h"
#include "KessaCore/Model/RewriteModel.h"
#include "KessaCore/Model/Shortcuts.h"
#include "KessaCore/TextRules/Substitution.h"

namespace kessa {

enum class ModePreset { voiceToText, message, superMode, mail, note, custom };
inline constexpr EnumTexts<ModePreset, 6> kModePresetTexts({{
    {ModePreset::voiceToText, "voice"},
    {ModePreset::message, "message"},
    {ModePreset::superMode, "super"},
    {ModePreset::mail, "email"},
    {ModePreset::note, "note"},
    {ModePreset::custom, "custom"},
}});

// Display title ("Voice to Text", "Message", …).
std::string_view title(ModePreset preset);
// Every preset but voiceToText rewrites with the language model.
constexpr bool usesLanguageModel(ModePreset preset) {
    return preset != ModePreset::voiceToText;
}
// Strict for voice, message and super; transform for mail, note and custom.
constexpr ValidationPolicy validationPolicy(ModePreset preset) {
    switch (preset) {
        case ModePreset::voiceToText:
        case ModePreset::message:
        case ModePreset::superMode:
            return ValidationPolicy::strict;
        default:
            return ValidationPolicy::transform;
    }
}

enum class Tone { casual, semiCasual, semiFormal, formal };
inline constexpr EnumTexts<Tone, 4> kToneTexts({{
    {Tone::casual, "casual"},
    {Tone::semiCasual, "semi-casual"},
    {Tone::semiFormal, "semi-formal"},
    {Tone::formal, "formal"},
}});

// byDefault (stored "default"): the settings' pasteResult decides; on pastes even when it is off;
// off never pastes.
enum class AutoPaste { byDefault, on, off };
inline constexpr EnumTexts<AutoPaste, 3> kAutoPasteTexts({{
    {AutoPaste::byDefault, "default"},
    {AutoPaste::on, "on"},
    {AutoPaste::off, "off"},
}});

struct PromptExample {
    std::string input;   // what was said
    std::string output;  // what should come out
    bool operator==(const PromptExample&) const = default;
};

struct Mode {
    std::string key;  // identity and file name stem
    std::string name;
    ModePreset preset = ModePreset::custom;
    std::string instructions;
    std::vector<PromptExample> examples;
    std::string language = "auto";  // "auto" gives the recogniser no hint
    std::string voiceModelID = std::string(ModelIDs::defaultVoice);
    std::string languageModelID;  // empty: the mode never rewrites
    Tone tone = Tone::semiFormal;
    bool useApplicationContext = false;
    bool useClipboard = false;
    bool useSelectedText = false;
    std::vector<std::string> activationApps;
    std::vector<std::string> activationSites;
    bool rewriteInTerminals = false;
    AutoPaste autoPaste = AutoPaste::byDefault;
    bool autocapitalize = true;
    std::string iconName;
    std::optional<Trigger> shortcut;

    const std::string& id() const { return key; }

    // A super mode reads every context source whatever its switches say.
    bool readsApplicationContext() const { return preset == ModePreset::superMode || useApplicationContext; }
    bool readsClipboard() const { return preset == ModePreset::superMode || useClipboard; }
    bool readsSelectedText() const { return preset == ModePreset::superMode || useSelectedText; }

    // Whether a dictation in this mode is rewritten for this destination (none: unknown destination).
    bool rewrites(const std::optional<AppInfo>& destination) const;
    // Whether the page address's host is one of the activation sites or a sub-domain of one.
    bool activates(std::string_view url) const;

    // The five built-in modes: voice-to-text, message, super, mail, note.
    static const std::vector<Mode>& defaults();

    // Every field under its stored key; the shortcut is left out when absent.
    nlohmann::json toJson() const;
    static Mode fromJson(const nlohmann::json& json);

    bool operator==(const Mode&) const = default;
};

}  // namespace kessa
