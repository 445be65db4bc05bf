#include <gtest/gtest.h>

#include "KessaCore/Base/Error.h"
#include "KessaCore/Model/ModeStore.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {
namespace fs = std::filesystem;
using Json = nlohmann::json;

std::vector<std::string> names(const std::vector<Mode>& modes) {
    std::vector<std::string> result;
    for (const Mode& mode : modes) result.push_back(mode.name);
    return result;
}

std::vector<std::string> fileNames(const fs::path& folder) {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(folder))
        result.push_back(entry.path().filename().string());
    std::sort(result.begin(), result.end());
    return result;
}

Mode named(std::string key, std::string name) {
    Mode mode;
    mode.key = std::move(key);
    mode.name = std::move(name);
    return mode;
}

class ModeStoreTest : public ::testing::Test {
  protected:
    test::TempFolder root;
    KessaHome home{root.path()};
    ModeStore store{home};

    void writeMode(const std::string& fileName, const std::string& json) {
        test::writeFile(store.folder() / fileName, json);
    }
    std::string marker() { return test::readFile(store.folder() / ".seeded"); }
};

TEST_F(ModeStoreTest, EmptyFolderReceivesEveryBuiltInMode) {
    auto loaded = store.load();
    EXPECT_EQ(names(loaded.modes),
              (std::vector<std::string>{"Mail", "Message", "Note", "Super", "Voice to Text"}));
    EXPECT_TRUE(loaded.unreadable.empty());
    EXPECT_EQ(fileNames(store.folder()),
              (std::vector<std::string>{".seeded", "mail.json", "message.json", "note.json", "super.json",
                                        "voice-to-text.json"}));
    EXPECT_EQ(marker(), "2");
    EXPECT_EQ(test::fileMode(store.folder()), 0700u);
    EXPECT_EQ(test::fileMode(store.folder() / "mail.json"), 0600u);
    for (const Mode& mode : loaded.modes)
        EXPECT_EQ(mode, *std::find(Mode::defaults().begin(), Mode::defaults().end(), mode));

    // Written pretty-printed with sorted keys.
    const std::string text = test::readFile(store.folder() / "message.json");
    EXPECT_LT(text.find("\"activationApps\""), text.find("\"voiceModelID\""));
    EXPECT_NE(text.find("\n  \"key\": \"message\",\n"), std::string::npos) << text;

    // A deleted built-in mode does not come back.
    store.remove("super");
    EXPECT_EQ(names(store.load().modes),
              (std::vector<std::string>{"Mail", "Message", "Note", "Voice to Text"}));
}

TEST_F(ModeStoreTest, MarkerDecidesWhatIsSeeded) {
    struct Case {
        std::optional<std::string> marker;  // none: no marker file
        bool userModePresent;
        std::vector<std::string> expectedFiles;
    };
    const std::vector<std::string> all{"mail.json", "message.json", "note.json", "super.json",
                                       "voice-to-text.json"};
    const std::vector<std::string> laterOnly{"mail.json", "note.json", "own.json"};
    const std::vector<Case> cases{
        {std::nullopt, true, laterOnly},       {std::string("1"), true, laterOnly},
        {std::string("+1"), true, laterOnly},  {std::string("2\n"), true, laterOnly},
        {std::string(" 2"), true, laterOnly},  {std::string(""), true, laterOnly},
        {std::string("two"), true, laterOnly}, {std::string("2\n"), false, all},
        {std::string("0"), false, all},        {std::string("99999999999999999999"), false, all},
    };
    for (const Case& c : cases) {
        test::TempFolder other;
        ModeStore fresh{KessaHome(other.path())};
        fs::create_directories(fresh.folder());
        if (c.marker) test::writeFile(fresh.folder() / ".seeded", *c.marker);
        std::vector<std::string> expected = c.expectedFiles;
        if (c.userModePresent) {
            test::writeFile(fresh.folder() / "own.json", R"({"key": "own"})");
        } else {
            std::erase(expected, "own.json");
        }
        fresh.load();
        std::vector<std::string> files = fileNames(fresh.folder());
        std::erase(files, ".seeded");
        EXPECT_EQ(files, expected) << c.marker.value_or("(no marker)");
        EXPECT_EQ(test::readFile(fresh.folder() / ".seeded"), "2") << c.marker.value_or("(no marker)");
    }
}

TEST_F(ModeStoreTest, CurrentMarkerAddsNothingAndUserFilesAreKept) {
    fs::create_directories(store.folder());
    writeMode("message.json", R"({"key": "message", "name": "My message"})");
    test::writeFile(store.folder() / ".seeded", "2");
    EXPECT_EQ(names(store.load().modes), (std::vector<std::string>{"My message"}));

    test::writeFile(store.folder() / ".seeded", "1");
    auto loaded = store.load();
    EXPECT_EQ(names(loaded.modes), (std::vector<std::string>{"Mail", "My message", "Note"}));
    EXPECT_EQ(Json::parse(test::readFile(store.folder() / "message.json"))["name"], "My message");
}

TEST_F(ModeStoreTest, UnreadableFilesAreHandedBackAndLeftAlone) {
    store.load();
    writeMode("broken.json", "{not json");
    writeMode("wrong.json", R"({"key": "w", "contextFromClipboard": "yes"})");
    writeMode("upper.JSON", R"({"key": "upper"})");
    writeMode("noext", R"({"key": "noext"})");
    fs::create_directories(store.folder() / "folder.json");
    auto loaded = store.load();
    EXPECT_EQ(loaded.modes.size(), 5u);
    EXPECT_EQ(loaded.unreadable,
              (std::vector<fs::path>{store.folder() / "broken.json", store.folder() / "folder.json",
                                     store.folder() / "wrong.json"}));
    EXPECT_EQ(test::readFile(store.folder() / "broken.json"), "{not json");
}

TEST_F(ModeStoreTest, NamesSortIgnoringCaseAndByNumber) {
    store.load();
    for (const Mode& mode : store.load().modes) store.remove(mode.key);
    // File names decide the order of modes whose names compare equal.
    writeMode("a.json", R"({"key": "a", "name": "mode 10"})");
    writeMode("b.json", R"({"key": "b", "name": "Mode 9"})");
    writeMode("c.json", R"({"key": "c", "name": "alpha"})");
    writeMode("d.json", R"({"key": "d", "name": "MODE 9"})");
    writeMode("e.json", R"({"key": "e", "name": "Beta"})");
    auto loaded = store.load();
    EXPECT_EQ(names(loaded.modes),
              (std::vector<std::string>{"alpha", "Beta", "Mode 9", "MODE 9", "mode 10"}));
}

TEST_F(ModeStoreTest, FileNamesComeFromTheKey) {
    struct Case {
        const char* key;
        const char* fileName;
    };
    for (const Case& c : std::vector<Case>{{"two words", "two-words.json"},
                                           {"two /words", "two--words.json"},
                                           {"Résumé_v2", "Résumé_v2.json"},
                                           {"日本語", "日本語.json"},
                                           {"../up", "---up.json"},
                                           {"a.b:c", "a-b-c.json"}}) {
        EXPECT_EQ(store.file(c.key), store.folder() / c.fileName) << c.key;
    }
    store.save(named("two /words", "Two"));
    EXPECT_TRUE(fs::exists(store.folder() / "two--words.json"));
}

TEST_F(ModeStoreTest, KeysThatWouldLeaveTheFolderAreRefused) {
    // A prepended letter carries the "/" after it into the same character.
    for (const char* key : {"", "\u0D4E/x", "\u0D4E/..", "\u0D4E/"}) {
        EXPECT_THROW(store.file(key), Error) << key;
        EXPECT_THROW(store.save(named(key, "x")), Error) << key;
    }
    EXPECT_TRUE(fs::is_empty(store.folder()));
}

TEST_F(ModeStoreTest, SavingNeverReplacesAnotherModesFile) {
    store.load();
    store.save(named("a b", "First"));
    try {
        store.save(named("a-b", "Second"));
        ADD_FAILURE() << "saved over another mode";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "The file “a-b.json” holds the mode “a b”, so the mode “a-b” was not saved.");
    }
    EXPECT_THROW(store.remove("a-b"), Error);
    writeMode("broken.json", "{");
    EXPECT_THROW(store.save(named("broken", "Broken")), Error);
    EXPECT_EQ(test::readFile(store.folder() / "broken.json"), "{");
    EXPECT_EQ(Json::parse(test::readFile(store.folder() / "a-b.json"))["name"], "First");

    // The same mode saves over its own file.
    Mode first = named("a b", "First again");
    store.save(first);
    auto loaded = store.load();
    EXPECT_NE(std::find(loaded.modes.begin(), loaded.modes.end(), first), loaded.modes.end());
}

TEST_F(ModeStoreTest, FileNamedAfterAnotherKeyLoadsUnderItsKey) {
    store.load();
    writeMode("elsewhere.json", R"({"key": "own", "name": "Own"})");
    Mode own = store.load().modes[3];
    ASSERT_EQ(own.key, "own");
    own.name = "Own edited";
    store.save(own);
    auto loaded = store.load();
    EXPECT_EQ(names(loaded.modes), (std::vector<std::string>{"Mail", "Message", "Note", "Own", "Own edited",
                                                             "Super", "Voice to Text"}));
}

TEST_F(ModeStoreTest, DeletingAMissingFileThrows) {
    store.load();
    EXPECT_THROW(store.remove("nothing"), Error);
    store.remove("mail");
    EXPECT_FALSE(fs::exists(store.folder() / "mail.json"));
}

TEST(ModeStoreNewKey, SuffixesAndCharacters) {
    struct Case {
        const char* name;
        std::vector<std::string> existingKeys;
        const char* key;
    };
    const std::vector<Case> cases{
        {"New mode", {}, "new-mode"},
        {"New mode", {"new-mode"}, "new-mode-2"},
        {"New mode", {"new-mode", "new-mode-2"}, "new-mode-3"},
        {"New mode", {"new-mode", "new-mode-3"}, "new-mode-2"},
        {"?!", {}, "mode"},
        {"", {"mode"}, "mode-2"},
        {"  Hello, --  World!  ", {}, "hello-world"},
        {"Café Crème", {}, "café-crème"},
        {"snake_case", {}, "snake-case"},
        {"Mode 2", {"mode-2"}, "mode-2-2"},
        // "a b" is stored as "a-b.json", so "a-b" is not free.
        {"A B", {"a b"}, "a-b-2"},
    };
    for (const Case& c : cases) {
        std::vector<Mode> existing;
        for (const std::string& key : c.existingKeys) existing.push_back(named(key, key));
        EXPECT_EQ(ModeStore::newKey(c.name, existing), c.key) << c.name;
    }
}

TEST(ModeChoice, SiteThenApplicationThenActiveKeyThenFirst) {
    Mode slack = named("chat", "Chat");
    slack.activationApps = {"Slack"};
    Mode github = named("code", "Code");
    github.activationSites = {"github.com"};
    github.activationApps = {"Firefox"};
    Mode browser = named("web", "Web");
    browser.activationApps = {"FIREFOX"};
    const std::vector<Mode> modes{slack, github, browser, named("message", "Message")};

    struct Case {
        const char* activeKey;
        std::optional<std::string_view> app;
        std::optional<std::string_view> url;
        const char* chosen;
    };
    const std::vector<Case> cases{
        {"message", std::string_view("Slack"), std::string_view("https://github.com/x"), "code"},
        {"message", std::string_view("slack"), std::nullopt, "chat"},
        {"message", std::string_view("slack"), std::string_view("https://example.com/"), "chat"},
        {"message", std::string_view("firefox"), std::string_view("https://notgithub.com/"), "code"},
        {"message", std::string_view("Terminal"), std::string_view("https://api.github.com/"), "code"},
        {"message", std::string_view("Terminal"), std::nullopt, "message"},
        {"message", std::nullopt, std::nullopt, "message"},
        {"MESSAGE", std::nullopt, std::nullopt, "chat"},
        {"gone", std::nullopt, std::string_view("not a url"), "chat"},
    };
    for (const Case& c : cases) {
        auto chosen = mode(modes, c.activeKey, c.app, c.url);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->key, c.chosen)
            << c.activeKey << " " << c.app.value_or("-") << " " << c.url.value_or("-");
    }
    EXPECT_FALSE(mode({}, "message", std::string_view("Slack"), std::nullopt));
}

}  // namespace
}  // namespace kessa
