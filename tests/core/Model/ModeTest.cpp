#include <gtest/gtest.h>

#include "KessaCore/Base/DecodingError.h"
#include "KessaCore/Model/Mode.h"

namespace kessa {
namespace {
using Json = nlohmann::json;

Mode rewriting(ModePreset preset, std::string languageModelID) {
    Mode mode;
    mode.key = "m";
    mode.preset = preset;
    mode.languageModelID = std::move(languageModelID);
    return mode;
}

TEST(ModePreset, TextsAndProperties) {
    struct Case {
        ModePreset preset;
        const char* stored;
        const char* title;
        bool usesModel;
        ValidationPolicy policy;
    };
    const std::vector<Case> cases{
        {ModePreset::voiceToText, "voice", "Voice to Text", false, ValidationPolicy::strict},
        {ModePreset::message, "message", "Message", true, ValidationPolicy::strict},
        {ModePreset::superMode, "super", "Super", true, ValidationPolicy::strict},
        {ModePreset::mail, "email", "Mail", true, ValidationPolicy::transform},
        {ModePreset::note, "note", "Note", true, ValidationPolicy::transform},
        {ModePreset::custom, "custom", "Custom", true, ValidationPolicy::transform},
    };
    ASSERT_EQ(kModePresetTexts.allCases().size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(kModePresetTexts.allCases()[i], c.preset);
        EXPECT_EQ(kModePresetTexts.parse(c.stored), c.preset);
        EXPECT_EQ(title(c.preset), c.title);
        EXPECT_EQ(usesLanguageModel(c.preset), c.usesModel);
        EXPECT_EQ(validationPolicy(c.preset), c.policy);
    }
    EXPECT_EQ(kToneTexts.parse("semi-casual"), Tone::semiCasual);
    EXPECT_EQ(kAutoPasteTexts.parse("default"), AutoPaste::byDefault);
}

TEST(ModeJson, OnlyKeyReadsWithEveryDefault) {
    Mode mode = Mode::fromJson(Json::parse(R"({"key": "k"})"));
    Mode expected;
    expected.key = "k";
    expected.name = "k";
    EXPECT_EQ(mode, expected);
    EXPECT_EQ(mode.preset, ModePreset::custom);
    EXPECT_EQ(mode.language, "auto");
    EXPECT_EQ(mode.voiceModelID, "parakeet-ultra");
    EXPECT_TRUE(mode.languageModelID.empty());
    EXPECT_EQ(mode.tone, Tone::semiFormal);
    EXPECT_TRUE(mode.autocapitalize);
    EXPECT_EQ(mode.autoPaste, AutoPaste::byDefault);
    EXPECT_FALSE(mode.shortcut);
    EXPECT_FALSE(mode.rewrites(std::nullopt));
    EXPECT_FALSE(mode.rewrites(AppCatalog::info("com.apple.mail")));
}

TEST(ModeJson, LenientMembersFallBack) {
    struct Case {
        const char* json;
        ModePreset preset;
        Tone tone;
        AutoPaste autoPaste;
        size_t examples;
        bool hasShortcut;
    };
    const std::vector<Case> cases{
        {R"({"key": "k", "type": "email", "tone": "formal", "autoPaste": "off"})", ModePreset::mail,
         Tone::formal, AutoPaste::off, 0, false},
        {R"({"key": "k", "type": "mail", "tone": "Formal", "autoPaste": "yes"})", ModePreset::custom,
         Tone::semiFormal, AutoPaste::byDefault, 0, false},
        {R"({"key": "k", "type": "Voice", "tone": 3, "autoPaste": true})", ModePreset::custom,
         Tone::semiFormal, AutoPaste::byDefault, 0, false},
        {R"({"key": "k", "type": null, "promptExamples": [{"input": "a", "output": "b"}, {"input": "c", "output": "d"}]})",
         ModePreset::custom, Tone::semiFormal, AutoPaste::byDefault, 2, false},
        {R"({"key": "k", "promptExamples": [{"input": "a", "output": "b"}, {"input": "c"}]})",
         ModePreset::custom, Tone::semiFormal, AutoPaste::byDefault, 0, false},
        {R"({"key": "k", "promptExamples": [{"input": "a", "output": 1}], "shortcut": {"modifier": {"_0": "x"}}})",
         ModePreset::custom, Tone::semiFormal, AutoPaste::byDefault, 0, false},
        {R"({"key": "k", "promptExamples": "a", "shortcut": {"modifier": {"_0": "function"}}})",
         ModePreset::custom, Tone::semiFormal, AutoPaste::byDefault, 0, true},
    };
    for (const Case& c : cases) {
        Mode mode = Mode::fromJson(Json::parse(c.json));
        EXPECT_EQ(mode.preset, c.preset) << c.json;
        EXPECT_EQ(mode.tone, c.tone) << c.json;
        EXPECT_EQ(mode.autoPaste, c.autoPaste) << c.json;
        EXPECT_EQ(mode.examples.size(), c.examples) << c.json;
        EXPECT_EQ(mode.shortcut.has_value(), c.hasShortcut) << c.json;
    }
}

TEST(ModeJson, StrictMembersMakeTheObjectUnreadable) {
    for (const char* text : {
             R"({})",
             R"({"key": null})",
             R"({"key": 5})",
             R"({"key": "k", "name": 3})",
             R"({"key": "k", "contextFromClipboard": "yes"})",
             R"({"key": "k", "activationApps": ["Slack", 1]})",
             R"({"key": "k", "activationSites": "example.com"})",
             R"({"key": "k", "autocapitalizeInsert": 0})",
             R"({"key": "k", "languageModelID": false})",
             R"(["key"])",
         }) {
        EXPECT_THROW(Mode::fromJson(Json::parse(text)), DecodingError) << text;
    }
}

TEST(ModeJson, WritesEveryFieldAndReadsBackEqual) {
    Mode mode = Mode::defaults()[1];
    EXPECT_FALSE(mode.toJson().contains("shortcut"));
    EXPECT_EQ(mode.toJson().size(), 18u);
    mode.examples = {{"said", "written"}};
    mode.activationApps = {"Slack"};
    mode.activationSites = {"github.com"};
    mode.tone = Tone::semiCasual;
    mode.autoPaste = AutoPaste::on;
    mode.shortcut = Trigger::key(18, KeyModifiers::control | KeyModifiers::shift);
    Json json = mode.toJson();
    EXPECT_EQ(json["type"], "message");
    EXPECT_EQ(json["tone"], "semi-casual");
    EXPECT_EQ(json["promptExamples"], Json::parse(R"([{"input": "said", "output": "written"}])"));
    EXPECT_EQ(json["shortcut"], Json::parse(R"({"key": {"code": 18, "modifiers": 12}})"));
    EXPECT_EQ(Mode::fromJson(json), mode);
    for (const Mode& builtIn : Mode::defaults()) EXPECT_EQ(Mode::fromJson(builtIn.toJson()), builtIn);
}

TEST(Mode, RewritesInto) {
    const auto terminal = AppCatalog::info("com.apple.Terminal");
    const auto editor = AppCatalog::info("com.microsoft.VSCode");
    EXPECT_FALSE(rewriting(ModePreset::voiceToText, "qwen3-0.6b").rewrites(std::nullopt));
    EXPECT_FALSE(rewriting(ModePreset::message, "").rewrites(editor));
    EXPECT_TRUE(rewriting(ModePreset::message, "qwen3-0.6b").rewrites(std::nullopt));
    EXPECT_TRUE(rewriting(ModePreset::message, "qwen3-0.6b").rewrites(editor));
    Mode inTerminal = rewriting(ModePreset::note, "qwen3-0.6b");
    EXPECT_FALSE(inTerminal.rewrites(terminal));
    inTerminal.rewriteInTerminals = true;
    EXPECT_TRUE(inTerminal.rewrites(terminal));
}

TEST(Mode, SuperReadsEveryContext) {
    Mode super = Mode::defaults()[2];
    ASSERT_EQ(super.preset, ModePreset::superMode);
    EXPECT_FALSE(super.useApplicationContext || super.useClipboard || super.useSelectedText);
    EXPECT_TRUE(super.readsApplicationContext() && super.readsClipboard() && super.readsSelectedText());
    Mode message = Mode::defaults()[1];
    EXPECT_TRUE(message.readsApplicationContext());
    EXPECT_FALSE(message.readsClipboard() || message.readsSelectedText());
}

TEST(Mode, ActivatesOnSites) {
    struct Case {
        std::vector<std::string> sites;
        const char* url;
        bool activates;
    };
    const std::vector<Case> cases{
        {{"GitHub.com"}, "https://github.com/org/repo", true},
        {{"GitHub.com"}, "https://gist.GITHUB.com/x", true},
        {{"https://mail.google.com/mail/u/0"}, "https://mail.google.com/mail/u/1#inbox", true},
        {{"  \tnotion.so \t"}, "https://www.notion.so/page", true},
        {{"http://example.com"}, "http://user:pw@example.com:8080/a?b", true},
        {{"//example.com//"}, "https://example.com", true},
        {{"hub.com"}, "https://github.com/", false},
        {{"example.com"}, "https://example.com.evil.net/", false},
        {{"example.com"}, "example.com/path", false},
        {{"example.com"}, "mailto:someone@example.com", false},
        {{"example.com"}, "not an address", false},
        {{"example.com"}, "https:///path", false},
        {{"example.com"}, "https://exa mple.com/", false},
        {{}, "https://example.com/", false},
        {{"", "   ", "https://", "/"}, "https://example.com/", false},
        {{"other.org", "example.com"}, "https://docs.example.com/", true},
    };
    for (const Case& c : cases) {
        Mode mode;
        mode.key = "m";
        mode.activationSites = c.sites;
        EXPECT_EQ(mode.activates(c.url), c.activates) << c.url;
    }
}

TEST(RewriteModel, NamedFallsBackToFast) {
    ASSERT_EQ(RewriteModel::all().size(), 2u);
    EXPECT_EQ(RewriteModel::all()[0], RewriteModel::fast());
    EXPECT_EQ(RewriteModel::named("qwen3-4b-instruct-2507"), RewriteModel::careful());
    EXPECT_EQ(RewriteModel::careful().repo, "mlx-community/Qwen3-4B-Instruct-2507-4bit");
    EXPECT_EQ(RewriteModel::careful().bytes, 2'100'000'000);
    for (const char* other : {"", "Qwen3-0.6b", "qwen3-4b", "qwen3-0.6b"})
        EXPECT_EQ(RewriteModel::named(other), RewriteModel::fast()) << other;
    EXPECT_EQ(RewriteModel::fast().id, ModelIDs::defaultLanguage);
}

}  // namespace
}  // namespace kessa
