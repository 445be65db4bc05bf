#include <gtest/gtest.h>

#include "KessaCore/Model/AppCatalog.h"

namespace kessa {
namespace {

TEST(AppCatalog, LooksUpExactIdentifiersOnly) {
    EXPECT_EQ(AppCatalog::info("com.apple.Safari"), (AppInfo{"Safari", "Web browser", TextFormat::webPage}));
    for (std::optional<std::string_view> missing :
         {std::optional<std::string_view>(), std::optional<std::string_view>("com.apple.safari"),
          std::optional<std::string_view>("com.vivaldi.Vivaldi"),
          std::optional<std::string_view>("com.apple"), std::optional<std::string_view>("com.apple.Safari "),
          std::optional<std::string_view>("")}) {
        EXPECT_FALSE(AppCatalog::info(missing)) << missing.value_or("(none)");
    }
}

TEST(AppCatalog, TerminalsAndDevelopmentBuilds) {
    EXPECT_TRUE(AppCatalog::info("com.apple.Terminal")->isTerminal());
    EXPECT_TRUE(AppCatalog::info("dev.warp.Warp-Stable")->isTerminal());
    EXPECT_TRUE(AppCatalog::info("com.github.wez.wezterm")->isTerminal());
    EXPECT_FALSE(AppCatalog::info("com.microsoft.VSCode")->isTerminal());
    auto app = AppCatalog::info("com.zorlepa.quorvel");
    auto dev = AppCatalog::info("com.zorlepa.quorvel.dev");
    EXPECT_EQ(app->name, "Quorvel");
    EXPECT_EQ(dev->name, "Quorvel Dev");
    EXPECT_EQ(app->category, dev->category);
    EXPECT_EQ(dev->format, TextFormat::agentPrompt);
}

TEST(AppCatalog, KnowsLinuxDesktopIdsAndWindowClasses) {
    const std::pair<const char*, TextFormat> cases[] = {
        {"firefox", TextFormat::webPage},
        {"chromium", TextFormat::webPage},
        {"google-chrome", TextFormat::webPage},
        {"opera", TextFormat::webPage},
        {"org.gnome.Terminal", TextFormat::terminalCommand},
        {"xterm", TextFormat::terminalCommand},
        {"org.kde.konsole", TextFormat::terminalCommand},
        {"code", TextFormat::code},
        {"slack", TextFormat::chatMessage},
        {"thunderbird", TextFormat::email},
    };
    for (const auto& [id, format] : cases) {
        auto info = AppCatalog::info(id);
        ASSERT_TRUE(info) << id;
        EXPECT_EQ(info->format, format) << id;
    }
    // The window class rule lower-cases; the catalog itself does not.
    EXPECT_FALSE(AppCatalog::info("XTerm"));
}

TEST(TextFormat, StoredTextsReadBack) {
    ASSERT_EQ(kTextFormatTexts.allCases().size(), 8u);
    for (TextFormat format : kTextFormatTexts.allCases()) {
        nlohmann::json json = format;
        EXPECT_EQ(json.get<TextFormat>(), format);
    }
    EXPECT_EQ(nlohmann::json(TextFormat::agentPrompt), "prompt for a coding agent");
    EXPECT_EQ(kTextFormatTexts.parse("text for the web page it shows"), TextFormat::webPage);
    EXPECT_FALSE(kTextFormatTexts.parse("Email"));
    EXPECT_THROW(nlohmann::json("terminal").get<TextFormat>(), nlohmann::json::exception);
}

}  // namespace
}  // namespace kessa
