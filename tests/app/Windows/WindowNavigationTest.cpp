#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Kessa/Window/Orlet/WindowTheme.h"
#include "Kessa/Windows/WindowNavigation.h"

namespace kessa {
namespace {

// A layout where every key types nothing, so labels fall back to the key codes and stay fixed.
const KeyCharacter kNoCharacters = [](std::uint16_t) { return std::optional<std::string>(); };

TEST(WindowSectionTest, RawValuesParseExactlyAndCasesIterateInOrder) {
    EXPECT_EQ(WindowSection::fromRawValue("models"), WindowSection::models);
    EXPECT_EQ(WindowSection::fromRawValue("Models"), std::nullopt);
    EXPECT_EQ(WindowSection::fromRawValue(""), std::nullopt);
    std::vector<std::string> order;
    for (WindowSection section : WindowSection::allCases()) {
        order.push_back(section.rawValue());
        EXPECT_EQ(WindowSection::fromRawValue(section.rawValue()), section);
        EXPECT_EQ(section.id(), section.rawValue());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"home", "meetings", "modes", "vocabulary", "configuration",
                                               "sound", "models", "history"}));
}

TEST(WindowSectionTest, TitlesSymbolsColoursAndGroups) {
    struct Row {
        WindowSection section;
        const char* title;
        const char* symbol;
        QColor color;
    };
    const std::vector<Row> table = {
        {WindowSection::home, "Home", "house.fill", Theme::Tile::orange()},
        {WindowSection::meetings, "Meetings", "person.2.wave.2.fill", Theme::Tile::teal()},
        {WindowSection::modes, "Modes", "sparkles", Theme::Tile::blue()},
        {WindowSection::vocabulary, "Vocabulary", "book.closed.fill", Theme::Tile::blue()},
        {WindowSection::configuration, "Configuration", "gearshape.fill", Theme::Tile::graphite()},
        {WindowSection::sound, "Sound", "speaker.wave.2.fill", Theme::Tile::graphite()},
        {WindowSection::models, "Models library", "square.stack.3d.up.fill", Theme::Tile::graphite()},
        {WindowSection::history, "History", "clock.arrow.circlepath", Theme::Tile::purple()},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(row.section.title(), row.title);
        EXPECT_EQ(row.section.symbol(), row.symbol);
        EXPECT_EQ(row.section.color(), row.color);
    }
    using S = WindowSection;
    EXPECT_EQ(
        WindowSection::groups(),
        (std::vector<std::vector<WindowSection>>{
            {S::home, S::meetings}, {S::modes, S::vocabulary}, {S::configuration, S::sound, S::models}}));
}

TEST(WindowSectionTest, InformationTexts) {
    const auto alone = WindowSection(WindowSection::modes).info(std::nullopt, kNoCharacters);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->size(), 148);
    EXPECT_TRUE(alone->endsWith("apps."));

    const Trigger shortcut = Trigger::key(40, KeyModifiers::option | KeyModifiers::shift);
    const auto with = WindowSection(WindowSection::modes).info(shortcut, kNoCharacters);
    ASSERT_TRUE(with);
    const QString label = QString::fromStdString(shortcut.label(kNoCharacters));
    EXPECT_EQ(*with, *alone + " " + label + " changes the active mode.");

    const auto vocabulary = WindowSection(WindowSection::vocabulary).info(shortcut, kNoCharacters);
    ASSERT_TRUE(vocabulary);
    EXPECT_TRUE(vocabulary->endsWith("Ctrl+Return turns a word into one."));
    for (WindowSection section : {WindowSection::home, WindowSection::meetings, WindowSection::configuration,
                                  WindowSection::sound, WindowSection::models, WindowSection::history}) {
        EXPECT_EQ(section.info(shortcut, kNoCharacters), std::nullopt) << section.rawValue();
    }
}

TEST(WindowNavigationTest, GoResetsAllSixFieldsWithOneNotification) {
    WindowNavigation navigation;
    EXPECT_EQ(navigation.section(), WindowSection::home);
    navigation.setSection(WindowSection::configuration);
    navigation.setEditingModeKey("email");
    navigation.setAdvancedSettings(true);
    navigation.setSearchingHistory(true);
    navigation.setHistoryQuery("lunch");
    navigation.setHistoryDetailsID("20260304-101500-abcd");
    QSignalSpy changes(&navigation, &WindowNavigation::changed);

    navigation.go(WindowSection::history);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(navigation.section(), WindowSection::history);
    EXPECT_EQ(navigation.editingModeKey(), std::nullopt);
    EXPECT_FALSE(navigation.advancedSettings());
    EXPECT_FALSE(navigation.searchingHistory());
    EXPECT_EQ(navigation.historyQuery(), "");
    EXPECT_EQ(navigation.historyDetailsID(), std::nullopt);

    // A mode key that names no mode is kept: the view decides what it shows.
    navigation.go(WindowSection::modes, "no-such-mode");
    EXPECT_EQ(navigation.editingModeKey(), "no-such-mode");
    EXPECT_EQ(changes.count(), 2);
    navigation.go(WindowSection::modes, "no-such-mode");
    navigation.setHistoryQuery("");
    EXPECT_EQ(changes.count(), 2);
}

}  // namespace
}  // namespace kessa
