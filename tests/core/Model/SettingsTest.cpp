#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "KessaCore/Base/Error.h"
#include "KessaCore/Model/SettingsStore.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {
namespace fs = std::filesystem;
using Json = nlohmann::json;

class SettingsStoreTest : public ::testing::Test {
  protected:
    test::TempFolder folder;
    KessaHome home{folder.path()};
    SettingsStore store{home};

    Settings loadText(const std::string& text) {
        test::writeFile(store.file(), text);
        return store.load();
    }
};

TEST_F(SettingsStoreTest, MissingFileGivesDefaultsAndWritesNothing) {
    EXPECT_EQ(store.load(), Settings());
    EXPECT_FALSE(fs::exists(store.file()));
}

TEST_F(SettingsStoreTest, LenientReading) {
    struct Case {
        const char* json;
        std::function<void(Settings&)> expectedChange;  // applied to Settings()
    };
    const std::vector<Case> cases{
        {R"({})", [](Settings&) {}},
        {R"({"pasteResult": false})", [](Settings& s) { s.pasteResult = false; }},
        {R"({"recorderStyle": "Mini", "pasteResult": false})", [](Settings& s) { s.pasteResult = false; }},
        {R"({"recorderStyle": 3, "soundVolume": 2.5})", [](Settings& s) { s.soundVolume = 2.5; }},
        {R"({"recorderStyle": "none", "theme": "dark", "meetingDetection": "auto"})",
         [](Settings& s) {
             s.recorderStyle = RecorderStyle::none;
             s.theme = ThemeChoice::dark;
             s.meetingDetection = MeetingDetection::autoRecord;
         }},
        {R"({"keepRecordingsFor": null, "keepMeetingAudioFor": "forever"})",
         [](Settings& s) { s.keepMeetingAudioFor = RetentionPeriod::forever; }},
        {R"({"clipboard": [], "soundEffects": {}, "soundWhileRecording": "muted", "theme": true})",
         [](Settings&) {}},
        {R"({"shortcuts": "none"})", [](Settings&) {}},
        {R"({"shortcuts": {"toggleRecording": {"key": {"code": 1, "modifiers": 0}},
                           "pushToTalk": {"modifier": {"_0": "rightHyper"}}}})",
         [](Settings&) {}},
        {R"({"shortcuts": {}})", [](Settings& s) { s.shortcuts = Shortcuts{}; }},
        {R"({"shortcuts": {"toggleRecording": {"key": {"code": 49, "modifiers": 2}}}})",
         [](Settings& s) {
             s.shortcuts = Shortcuts{};
             s.shortcuts.toggleRecording = Trigger::key(49, KeyModifiers::option);
         }},
        {R"({"shortcuts": {"cancelRecording": {"key": {"code": 53, "modifiers": 0}}}})",
         [](Settings& s) {
             s.shortcuts = Shortcuts{};
             s.shortcuts.cancelRecording = Trigger::key(53, KeyModifiers());
         }},
        {R"({"inputDeviceUID": null, "unknownKey": [1, 2]})", [](Settings&) {}},
        {R"({"inputDeviceUID": "usb-mic", "modelActiveMinutes": -5})",
         [](Settings& s) {
             s.inputDeviceUID = "usb-mic";
             s.modelActiveMinutes = -5;
         }},
        {R"({"modelActiveMinutes": 0, "clipboardRestoreDelay": 1})",
         [](Settings& s) {
             s.modelActiveMinutes = 0;
             s.clipboardRestoreDelay = 1;
         }},
        {R"({"replacements": [{"from": "kessa", "to": "Kessa", "extra": 1}], "vocabulary": ["Zorlepa"]})",
         [](Settings& s) {
             s.replacements = {{"kessa", "Kessa"}};
             s.vocabulary = {"Zorlepa"};
         }},
    };
    for (const Case& c : cases) {
        Settings expected;
        c.expectedChange(expected);
        EXPECT_EQ(loadText(c.json), expected) << c.json;
    }
}

TEST_F(SettingsStoreTest, WrongTypeUnderStrictKeyFailsAndLeavesTheFile) {
    for (const char* text : {
             R"({"pasteResult": "no"})",
             R"({"vocabulary": ["a", 1]})",
             R"({"vocabulary": "a"})",
             R"({"replacements": [{"from": "a"}]})",
             R"({"replacements": [{"from": "a", "to": 2}]})",
             R"({"modelActiveMinutes": 1.5})",
             R"({"modelActiveMinutes": 9223372036854775808})",
             R"({"soundVolume": "loud"})",
             R"({"inputDeviceUID": 4})",
             R"({"activeModeKey": ["message"]})",
             R"([])",
             R"(not json)",
             R"({"soundVolume": 1e999})",  // beyond a double: the JSON library's own range error
             R"({"clipboardRestoreDelay": -1e400})",
         }) {
        test::writeFile(store.file(), text);
        try {
            store.load();
            ADD_FAILURE() << text;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(store.file().string()), std::string::npos) << e.what();
        }
        EXPECT_EQ(test::readFile(store.file()), text);
    }
}

TEST_F(SettingsStoreTest, FolderInPlaceOfTheFileIsAnError) {
    fs::create_directories(store.file());
    EXPECT_THROW(store.load(), Error);
}

TEST_F(SettingsStoreTest, SavedFileIsPrivateSortedAndRoundTrips) {
    store.save(Settings());
    EXPECT_EQ(test::fileMode(store.file()), 0600u);
    const std::string text = test::readFile(store.file());
    Json stored = Json::parse(text);
    EXPECT_EQ(stored.size(), 24u);
    EXPECT_FALSE(stored.contains("inputDeviceUID"));
    // One member per line, keys in sorted order, nested objects sorted too.
    EXPECT_LT(text.find("\"activeModeKey\""), text.find("\"clipboard\""));
    EXPECT_LT(text.find("\"soundWhileRecording\""), text.find("\"vocabulary\""));
    EXPECT_LT(text.find("\"cancelRecording\""), text.find("\"toggleRecording\""));
    EXPECT_NE(text.find("\n  \"activeModeKey\": \"message\",\n"), std::string::npos) << text;
    EXPECT_EQ(store.load(), Settings());

    Settings changed;
    changed.theme = ThemeChoice::light;
    EXPECT_NE(changed, Settings());
    changed.inputDeviceUID = "alsa_input.usb-mic";
    changed.replacements = {{"cube", "Kube"}};
    changed.shortcuts.pushToTalk = std::nullopt;
    changed.shortcuts.changeMode = Trigger::modifier(ModifierKey::function);
    changed.soundVolume = 0.25;
    store.save(changed);
    EXPECT_EQ(store.load(), changed);
}

TEST_F(SettingsStoreTest, UnknownKeyIsGoneAfterSave) {
    loadText(R"({"legacy": 1})");
    store.save(loadText(R"({"legacy": 1})"));
    EXPECT_FALSE(Json::parse(test::readFile(store.file())).contains("legacy"));
}

TEST_F(SettingsStoreTest, NonFiniteRealIsRefusedAndTheOldFileStays) {
    store.save(Settings());
    const std::string before = test::readFile(store.file());
    Settings bad;
    bad.soundVolume = std::nan("");
    EXPECT_THROW(store.save(bad), Error);
    EXPECT_EQ(test::readFile(store.file()), before);
}

}  // namespace
}  // namespace kessa
