// The user's whole configuration as one plain value, stored whole in "settings.json". Reading is
// lenient for the shortcuts and the stored choices (a bad value takes its default) and strict for the
// rest; no field is range-checked.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "KessaCore/Base/StoredEnum.h"
#include "KessaCore/Model/Replacement.h"
#include "KessaCore/Model/RetentionPeriod.h"
#include "KessaCore/Model/Shortcuts.h"

namespace kessa {

enum class RecorderStyle { classic, mini, none };
inline constexpr EnumTexts<RecorderStyle, 3> kRecorderStyleTexts({{
    {RecorderStyle::classic, "classic"},
    {RecorderStyle::mini, "mini"},
    {RecorderStyle::none, "none"},
}});

// keep: the previous clipboard comes back after the restore delay; replace: the dictated text stays.
enum class ClipboardBehavior { keep, replace };
inline constexpr EnumTexts<ClipboardBehavior, 2> kClipboardBehaviorTexts({{
    {ClipboardBehavior::keep, "keep"},
    {ClipboardBehavior::replace, "replace"},
}});

enum class SoundEffects { simple, off };
inline constexpr EnumTexts<SoundEffects, 2> kSoundEffectsTexts({{
    {SoundEffects::simple, "simple"},
    {SoundEffects::off, "off"},
}});

enum class SoundWhileRecording { keepPlaying, mute, lower };
inline constexpr EnumTexts<SoundWhileRecording, 3> kSoundWhileRecordingTexts({{
    {SoundWhileRecording::keepPlaying, "keepPlaying"},
    {SoundWhileRecording::mute, "mute"},
    {SoundWhileRecording::lower, "lower"},
}});

// "auto" is a C++ keyword, so that case is named autoRecord (and ThemeChoice's automatic).
enum class MeetingDetection { off, notify, autoRecord };
inline constexpr EnumTexts<MeetingDetection, 3> kMeetingDetectionTexts({{
    {MeetingDetection::off, "off"},
    {MeetingDetection::notify, "notify"},
    {MeetingDetection::autoRecord, "auto"},
}});

// Stored and written back only.
enum class ThemeChoice { automatic, light, dark };
inline constexpr EnumTexts<ThemeChoice, 3> kThemeChoiceTexts({{
    {ThemeChoice::automatic, "auto"},
    {ThemeChoice::light, "light"},
    {ThemeChoice::dark, "dark"},
}});

struct Settings {
    std::string activeModeKey = "message";
    std::vector<std::string> vocabulary;
    bool listensForVocabulary = true;
    std::vector<Replacement> replacements;
    Shortcuts shortcuts = Shortcuts::defaults();
    RecorderStyle recorderStyle = RecorderStyle::classic;
    bool pasteResult = true;
    ClipboardBehavior clipboard = ClipboardBehavior::keep;
    double clipboardRestoreDelay = 0.3;  // seconds
    bool closeAfterTranscription = true;
    bool menuBarClickRecords = false;
    SoundEffects soundEffects = SoundEffects::simple;
    double soundVolume = 0.6;  // 0 to 1
    SoundWhileRecording soundWhileRecording = SoundWhileRecording::keepPlaying;
    RetentionPeriod keepRecordingsFor = RetentionPeriod::oneMonth;
    bool launchAtLogin = false;
    std::int64_t modelActiveMinutes = 10;
    std::optional<std::string> inputDeviceUID;  // absent: the system's default input
    bool includeOwnerName = false;
    bool onboardingCompleted = false;
    std::string languageModelID = "qwen3-0.6b";
    ThemeChoice theme = ThemeChoice::automatic;
    MeetingDetection meetingDetection = MeetingDetection::notify;
    std::string meetingLanguage = "auto";
    RetentionPeriod keepMeetingAudioFor = RetentionPeriod::oneMonth;

    // Every field under its own name; inputDeviceUID is left out when absent.
    nlohmann::json toJson() const;
    // Throws DecodingError when the value is not an object or a strictly read field has the wrong type.
    static Settings fromJson(const nlohmann::json& json);

    bool operator==(const Settings&) const = default;
};

}  // namespace kessa
