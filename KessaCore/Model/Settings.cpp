#include "KessaCore/Model/Settings.h"

#include "KessaCore/Base/DecodingError.h"

namespace kessa {

using Json = nlohmann::json;

Json Settings::toJson() const {
    Json json{
        {"activeModeKey", activeModeKey},
        {"vocabulary", vocabulary},
        {"listensForVocabulary", listensForVocabulary},
        {"replacements", replacements},
        {"shortcuts", shortcuts.toJson()},
        {"recorderStyle", kRecorderStyleTexts.text(recorderStyle)},
        {"pasteResult", pasteResult},
        {"clipboard", kClipboardBehaviorTexts.text(clipboard)},
        {"clipboardRestoreDelay", clipboardRestoreDelay},
        {"closeAfterTranscription", closeAfterTranscription},
        {"menuBarClickRecords", menuBarClickRecords},
        {"soundEffects", kSoundEffectsTexts.text(soundEffects)},
        {"soundVolume", soundVolume},
        {"soundWhileRecording", kSoundWhileRecordingTexts.text(soundWhileRecording)},
        {"keepRecordingsFor", kRetentionPeriodTexts.text(keepRecordingsFor)},
        {"launchAtLogin", launchAtLogin},
        {"modelActiveMinutes", modelActiveMinutes},
        {"includeOwnerName", includeOwnerName},
        {"onboardingCompleted", onboardingCompleted},
        {"languageModelID", languageModelID},
        {"theme", kThemeChoiceTexts.text(theme)},
        {"meetingDetection", kMeetingDetectionTexts.text(meetingDetection)},
        {"meetingLanguage", meetingLanguage},
        {"keepMeetingAudioFor", kRetentionPeriodTexts.text(keepMeetingAudioFor)},
    };
    if (inputDeviceUID) json["inputDeviceUID"] = *inputDeviceUID;
    return json;
}

namespace {

std::vector<Replacement> readReplacements(const Json& value) {
    const auto bad = [] {
        return DecodingError(
            "The value of “replacements” is not a list of replacements with “from” and “to”.");
    };
    if (!value.is_array()) throw bad();
    std::vector<Replacement> replacements;
    for (const Json& element : value) {
        if (!element.is_object() || !element.contains("from") || !element.contains("to") ||
            !element.at("from").is_string() || !element.at("to").is_string())
            throw bad();
        replacements.push_back(element.get<Replacement>());
    }
    return replacements;
}

}  // namespace

Settings Settings::fromJson(const Json& json) {
    using namespace json_fields;
    requireObject(json, "settings file");
    Settings s;
    readStrict(json, "activeModeKey", s.activeModeKey);
    readStrict(json, "vocabulary", s.vocabulary);
    readStrict(json, "listensForVocabulary", s.listensForVocabulary);
    if (const Json* value = member(json, "replacements")) s.replacements = readReplacements(*value);
    if (const Json* value = member(json, "shortcuts")) {
        // A malformed trigger anywhere restores all four defaults, not just that one.
        try {
            s.shortcuts = Shortcuts::fromJson(*value);
        } catch (const DecodingError&) {
            s.shortcuts = Shortcuts::defaults();
        }
    }
    readLenient(json, "recorderStyle", s.recorderStyle, kRecorderStyleTexts);
    readStrict(json, "pasteResult", s.pasteResult);
    readLenient(json, "clipboard", s.clipboard, kClipboardBehaviorTexts);
    readStrict(json, "clipboardRestoreDelay", s.clipboardRestoreDelay);
    readStrict(json, "closeAfterTranscription", s.closeAfterTranscription);
    readStrict(json, "menuBarClickRecords", s.menuBarClickRecords);
    readLenient(json, "soundEffects", s.soundEffects, kSoundEffectsTexts);
    readStrict(json, "soundVolume", s.soundVolume);
    readLenient(json, "soundWhileRecording", s.soundWhileRecording, kSoundWhileRecordingTexts);
    readLenient(json, "keepRecordingsFor", s.keepRecordingsFor, kRetentionPeriodTexts);
    readStrict(json, "launchAtLogin", s.launchAtLogin);
    readStrict(json, "modelActiveMinutes", s.modelActiveMinutes);
    readStrict(json, "inputDeviceUID", s.inputDeviceUID);
    readStrict(json, "includeOwnerName", s.includeOwnerName);
    readStrict(json, "onboardingCompleted", s.onboardingCompleted);
    readStrict(json, "languageModelID", s.languageModelID);
    readLenient(json, "theme", s.theme, kThemeChoiceTexts);
    readLenient(json, "meetingDetection", s.meetingDetection, kMeetingDetectionTexts);
    readStrict(json, "meetingLanguage", s.meetingLanguage);
    readLenient(json, "keepMeetingAudioFor", s.keepMeetingAudioFor, kRetentionPeriodTexts);
    return s;
}

}  // namespace kessa
