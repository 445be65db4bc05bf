#include <gtest/gtest.h>

#include "KessaCore/Base/DecodingError.h"
#include "KessaCore/Model/Shortcuts.h"

namespace kessa {
namespace {
using Json = nlohmann::json;

TEST(Trigger, ReadsBothFormsAndIgnoresForeignMembers) {
    EXPECT_EQ(Trigger::fromJson(Json::parse(R"({"key": {"code": 49, "modifiers": 2}})")),
              Trigger::key(49, KeyModifiers::option));
    EXPECT_EQ(
        Trigger::fromJson(Json::parse(R"({"key": {"code": 49, "modifiers": 2, "x": 1}, "extra": true})")),
        Trigger::key(49, KeyModifiers::option));
    EXPECT_EQ(Trigger::fromJson(Json::parse(R"({"modifier": {"_0": "rightCommand"}})")),
              Trigger::modifier(ModifierKey::rightCommand));
    // Foreign bits are kept and written back.
    Trigger wide = Trigger::fromJson(Json::parse(R"({"key": {"code": 0, "modifiers": 255}})"));
    EXPECT_EQ(wide.asKey()->modifiers.rawValue, 255);
    EXPECT_EQ(wide.toJson(), Json::parse(R"({"key": {"code": 0, "modifiers": 255}})"));
    EXPECT_EQ(Trigger::fromJson(Json::parse(R"({"key": {"code": 65535, "modifiers": -1}})")),
              Trigger::key(65535, KeyModifiers(-1)));
}

TEST(Trigger, RefusesMalformedObjects) {
    for (const char* text :
         {R"({})", R"({"key": {"code": 1, "modifiers": 0}, "modifier": {"_0": "function"}})"}) {
        try {
            Trigger::fromJson(Json::parse(text));
            ADD_FAILURE() << text;
        } catch (const DecodingError& e) {
            EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.") << text;
        }
    }
    for (const char* text : {
             R"("key")",
             R"({"key": {"code": 49}})",
             R"({"key": {"modifiers": 0}})",
             R"({"key": {"code": 70000, "modifiers": 0}})",
             R"({"key": {"code": 65536, "modifiers": 0}})",
             R"({"key": {"code": -1, "modifiers": 0}})",
             R"({"key": {"code": 18446744073709551615, "modifiers": 0}})",
             R"({"key": {"code": 4.5, "modifiers": 0}})",
             R"({"key": {"code": "49", "modifiers": 0}})",
             R"({"key": {"code": 49, "modifiers": 1.5}})",
             R"({"key": 49})",
             R"({"modifier": {"_0": "RightCommand"}})",
             R"({"modifier": {"_0": "hyper"}})",
             R"({"modifier": {"_0": 54}})",
             R"({"modifier": {}})",
             R"({"modifier": "rightCommand"})",
         }) {
        EXPECT_THROW(Trigger::fromJson(Json::parse(text)), DecodingError) << text;
    }
}

TEST(Trigger, EqualityTellsCasesAndPayloadsApart) {
    EXPECT_NE(Trigger::key(49, KeyModifiers()), Shortcuts::defaults().toggleRecording);
    EXPECT_NE(Trigger::modifier(ModifierKey::leftCommand), Trigger::modifier(ModifierKey::rightCommand));
    EXPECT_NE(Trigger::key(54, KeyModifiers()), Trigger::modifier(ModifierKey::rightCommand));
}

TEST(ModifierKey, CodesAndTexts) {
    const std::vector<std::pair<ModifierKey, std::uint16_t>> expected{
        {ModifierKey::rightCommand, 54}, {ModifierKey::leftCommand, 55},  {ModifierKey::rightOption, 61},
        {ModifierKey::leftOption, 58},   {ModifierKey::rightControl, 62}, {ModifierKey::leftControl, 59},
        {ModifierKey::rightShift, 60},   {ModifierKey::leftShift, 56},    {ModifierKey::function, 63}};
    ASSERT_EQ(kModifierKeyTexts.allCases().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(kModifierKeyTexts.allCases()[i], expected[i].first);
        EXPECT_EQ(keyCode(expected[i].first), expected[i].second);
        EXPECT_EQ(kModifierKeyTexts.parse(kModifierKeyTexts.text(expected[i].first)), expected[i].first);
    }
}

TEST(KeyModifiers, SetOperationsAreBitwise) {
    KeyModifiers m = KeyModifiers::option | KeyModifiers::shift;
    EXPECT_EQ(m.rawValue, 10);
    EXPECT_TRUE(m.contains(KeyModifiers::shift));
    EXPECT_FALSE(m.contains(KeyModifiers::command));
    EXPECT_EQ((m - KeyModifiers::shift), KeyModifiers::option);
    EXPECT_EQ((m & KeyModifiers(12)), KeyModifiers::shift);
    m.insert(KeyModifiers::command);
    m.remove(KeyModifiers::option);
    EXPECT_EQ(m.rawValue, 9);
    EXPECT_TRUE(KeyModifiers().isEmpty());
}

TEST(Shortcuts, DefaultsAndStoredForm) {
    const Shortcuts& d = Shortcuts::defaults();
    EXPECT_EQ(d.toggleRecording, Trigger::key(49, KeyModifiers::control | KeyModifiers::option));
    EXPECT_EQ(d.pushToTalk, Trigger::modifier(ModifierKey::rightControl));
    EXPECT_EQ(d.cancelRecording, Trigger::key(53, KeyModifiers()));
    EXPECT_EQ(d.changeMode, Trigger::key(40, KeyModifiers(10)));
    EXPECT_EQ(d.toJson(), Json::parse(R"({
        "toggleRecording": {"key": {"code": 49, "modifiers": 6}},
        "pushToTalk": {"modifier": {"_0": "rightControl"}},
        "cancelRecording": {"key": {"code": 53, "modifiers": 0}},
        "changeMode": {"key": {"code": 40, "modifiers": 10}}})"));
    EXPECT_EQ(Shortcuts::fromJson(d.toJson()), d);
    // A stored push-to-talk key other than the default stays what it was.
    EXPECT_EQ(Shortcuts::fromJson(Json::parse(R"({"pushToTalk": {"modifier": {"_0": "rightCommand"}}})"))
                  .pushToTalk,
              Trigger::modifier(ModifierKey::rightCommand));
}

TEST(Shortcuts, MissingOrNullMembersAreOff) {
    Shortcuts only = Shortcuts::fromJson(Json::parse(
        R"({"toggleRecording": {"key": {"code": 49, "modifiers": 2}}, "pushToTalk": null, "other": 1})"));
    // The earlier default, Alt+Space, stays where it is stored.
    EXPECT_EQ(only.toggleRecording, Trigger::key(49, KeyModifiers::option));
    EXPECT_FALSE(only.pushToTalk);
    EXPECT_FALSE(only.cancelRecording);
    EXPECT_FALSE(only.changeMode);
    EXPECT_EQ(only.toJson(), Json::parse(R"({"toggleRecording": {"key": {"code": 49, "modifiers": 2}}})"));
    EXPECT_EQ(Shortcuts::fromJson(Json::object()), Shortcuts{});
    EXPECT_THROW(Shortcuts::fromJson(Json::parse(R"({"changeMode": {"modifier": {"_0": "x"}}})")),
                 DecodingError);
    EXPECT_THROW(Shortcuts::fromJson(Json::parse(R"("off")")), DecodingError);
}

}  // namespace
}  // namespace kessa
