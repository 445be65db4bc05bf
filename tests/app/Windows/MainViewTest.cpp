#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "Kessa/Window/Orlet/InfoButton.h"
#include "Kessa/Window/Orlet/RemoveButton.h"
#include "Kessa/Window/Orlet/RoundIconButton.h"
#include "Kessa/Window/Orlet/SearchField.h"
#include "Kessa/Windows/MainView.h"
#include "Kessa/Windows/MicrophoneButton.h"
#include "Kessa/Windows/ProblemRow.h"
#include "app/AppTestSupport.h"
#include "app/Windows/WindowsFixture.h"

namespace kessa {
namespace {

using S = WindowSection;

class MainViewTest : public test::WindowsFixture {
  protected:
    MainView& view() {
        if (!view_) {
            view_ = std::make_unique<MainView>(*model, navigation, actions);
            view_->show();
        }
        return *view_;
    }
    // The round header buttons' help texts, in order, and whether a microphone button is there.
    std::vector<QString> trailingHelp() {
        std::vector<QString> help;
        QWidget* trailing = view().trailingActions();
        if (!trailing) return help;
        if (qobject_cast<MicrophoneButton*>(trailing)) return {"Microphone"};
        help.push_back(trailing->toolTip());
        return help;
    }
    int headerLeading() { return view().header()->layout()->contentsMargins().left(); }

    // The name in the mode's file on disk.
    std::string storedName(const std::string& key) {
        for (const Mode& mode : ModeStore(home).load().modes) {
            if (mode.key == key) return mode.name;
        }
        return {};
    }

    std::unique_ptr<MainView> view_;
};

TEST_F(MainViewTest, SidebarGroupsWithoutARecorderAndTheHistoryRow) {
    EXPECT_EQ(view().sidebarGroups(),
              (std::vector<std::vector<S>>{
                  {S::home}, {S::modes, S::vocabulary}, {S::configuration, S::sound, S::models}}));
    EXPECT_EQ(view().sidebarRow(S::meetings), nullptr);
    EXPECT_EQ(view().sidebarRow(S::history), nullptr);

    navigation.go(S::history);
    EXPECT_EQ(view().sidebarGroups().back(), std::vector<S>{S::history});
    ASSERT_NE(view().sidebarRow(S::history), nullptr);
    EXPECT_TRUE(view().sidebarRow(S::history)->isChecked());
    EXPECT_FALSE(view().sidebarRow(S::home)->isChecked());

    QTest::mouseClick(view().sidebarRow(S::home), Qt::LeftButton);
    EXPECT_EQ(navigation.section(), S::home);
    EXPECT_EQ(view().sidebarRow(S::history), nullptr);
    EXPECT_TRUE(view().sidebarRow(S::home)->isChecked());
}

TEST_F(MainViewTest, BackActionsAndHeaderMargins) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool hasBack;
        std::function<bool()> afterBack;
    };
    const std::vector<Case> cases = {
        {"mode editor", [&] { navigation.go(S::modes, "message"); }, true,
         [&] { return navigation.section() == S::modes && !navigation.editingModeKey(); }},
        {"advanced settings",
         [&] {
             navigation.go(S::configuration);
             navigation.setAdvancedSettings(true);
         },
         true, [&] { return navigation.section() == S::configuration && !navigation.advancedSettings(); }},
        {"history", [&] { navigation.go(S::history); }, true,
         [&] { return navigation.section() == S::home; }},
        {"home", [&] { navigation.go(S::home); }, false, {}},
        {"meetings", [&] { navigation.go(S::meetings); }, false, {}},
        {"sound", [&] { navigation.go(S::sound); }, false, {}},
        {"models", [&] { navigation.go(S::models); }, false, {}},
        {"vocabulary", [&] { navigation.go(S::vocabulary); }, false, {}},
        {"modes list", [&] { navigation.go(S::modes); }, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const auto back = view().back();
        EXPECT_EQ(back.has_value(), c.hasBack);
        EXPECT_EQ(headerLeading(), c.hasBack ? 14 : 26);
        auto* button = view().header()->findChild<RoundIconButton*>("back");
        EXPECT_EQ(button != nullptr, c.hasBack);
        if (c.hasBack) {
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_TRUE(c.afterBack());
        }
    }
}

TEST_F(MainViewTest, TrailingActionsPerSection) {
    const std::vector<std::pair<S, std::vector<QString>>> table = {
        {S::home, {"Microphone"}},
        {S::configuration, {"Microphone"}},
        {S::sound, {"Microphone"}},
        {S::meetings, {}},
        {S::models, {}},
        {S::modes, {"Create mode"}},
        {S::vocabulary, {"Import CSV"}},
        {S::history, {"Search history"}},
    };
    for (const auto& [section, help] : table) {
        navigation.go(section);
        EXPECT_EQ(trailingHelp(), help) << section.rawValue();
    }
    navigation.go(S::configuration);
    navigation.setAdvancedSettings(true);
    EXPECT_EQ(trailingHelp(), std::vector<QString>{});
    navigation.go(S::modes, "message");
    EXPECT_EQ(trailingHelp(), std::vector<QString>{});

    // Search opens in place of the title and closes empty.
    navigation.go(S::history);
    QTest::mouseClick(view().trailingActions(), Qt::LeftButton);
    EXPECT_TRUE(navigation.searchingHistory());
    EXPECT_EQ(trailingHelp(), std::vector<QString>{"Close search"});
    auto* search = qobject_cast<SearchField*>(view().titleView());
    ASSERT_NE(search, nullptr);
    QTest::keyClicks(search->lineEdit(), "tea");
    EXPECT_EQ(navigation.historyQuery(), "tea");
    EXPECT_EQ(view().titleView(), search);
    QTest::mouseClick(view().trailingActions(), Qt::LeftButton);
    EXPECT_FALSE(navigation.searchingHistory());
    EXPECT_EQ(navigation.historyQuery(), "");
}

TEST_F(MainViewTest, CreateModeOpensTheNewModeInTheEditor) {
    navigation.go(S::modes);
    QTest::mouseClick(view().trailingActions(), Qt::LeftButton);
    ASSERT_TRUE(navigation.editingModeKey());
    EXPECT_TRUE(std::filesystem::exists(ModeStore(home).file(*navigation.editingModeKey())));
    ASSERT_NE(view().modeNameField(), nullptr);
    EXPECT_EQ(view().modeNameField()->text(), "New mode");
}

TEST_F(MainViewTest, InformationButtonFollowsTheChangeModeShortcut) {
    navigation.go(S::modes);
    auto* info = view().titleView()->findChild<InfoButton*>();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->topic(), "Modes");
    model->update([](Settings& settings) { settings.shortcuts.changeMode.reset(); });
    navigation.go(S::home);
    EXPECT_EQ(view().titleView()->findChild<InfoButton*>(), nullptr);
    navigation.go(S::modes, "no-such-mode");
    EXPECT_EQ(view().titleView()->findChild<QLabel*>("title")->text(), "Modes");
    EXPECT_EQ(view().titleView()->findChild<InfoButton*>(), nullptr);
}

TEST_F(MainViewTest, ProblemBarShowsTheTextAndItsRemoveButtonClearsIt) {
    EXPECT_EQ(view().problemBar(), nullptr);
    model->setProblem("Settings could not be saved: <b>disk</b> full");
    ASSERT_NE(view().problemBar(), nullptr);
    EXPECT_EQ(view().problemBar()->text(), "Settings could not be saved: <b>disk</b> full");
    EXPECT_EQ(view().problemBar()->textLabel()->textFormat(), Qt::PlainText);
    QTest::mouseClick(view().problemBar()->removeButton(), Qt::LeftButton);
    EXPECT_EQ(model->problem(), std::nullopt);
    EXPECT_EQ(view().problemBar(), nullptr);
}

TEST_F(MainViewTest, PageIsReplacedExactlyWhenItsIdentityChanges) {
    QPointer<QWidget> page = view().page();
    EXPECT_EQ(view().pageID(), "home");
    navigation.go(S::configuration);
    EXPECT_NE(view().page(), page.data());
    page = view().page();
    navigation.setAdvancedSettings(true);
    EXPECT_EQ(view().pageID(), "configuration+");
    EXPECT_NE(view().page(), page.data());

    navigation.go(S::modes);
    page = view().page();
    navigation.setEditingModeKey("message");
    EXPECT_EQ(view().pageID(), "modesmessage");
    EXPECT_NE(view().page(), page.data());

    navigation.go(S::history);
    page = view().page();
    navigation.setSearchingHistory(true);
    navigation.setHistoryQuery("x");
    navigation.setHistoryDetailsID("20260304-101500-abcd");
    EXPECT_EQ(view().page(), page.data());
    // Details of a dictation that is not in the history show nothing.
    EXPECT_EQ(view().detailsMeta(), std::nullopt);
}

TEST_F(MainViewTest, EveryKeystrokeInTheModeTitleSavesTheModeFile) {
    navigation.go(S::modes, "message");
    QLineEdit* field = view().modeNameField();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->selectAll();
    const auto file = ModeStore(home).file("message");
    QTest::keyClicks(field, "Not");
    EXPECT_EQ(view().modeNameField(), field);
    EXPECT_EQ(field->cursorPosition(), 3);
    EXPECT_EQ(storedName("message"), "Not");
    QTest::keyClicks(field, "e");
    EXPECT_EQ(storedName("message"), "Note");
    EXPECT_EQ(model->problem(), std::nullopt);

    block(file);
    QTest::keyClicks(field, "s");
    ASSERT_TRUE(model->problem());
    EXPECT_TRUE(model->problem()->starts_with("The mode could not be saved: ")) << *model->problem();
    ASSERT_NE(view().problemBar(), nullptr);
    EXPECT_EQ(view().modeNameField(), field);
}

TEST_F(MainViewTest, ABlankModeNameIsNeverSavedAndTheHeaderSaysWhy) {
    navigation.go(S::modes, "message");
    QLineEdit* field = view().modeNameField();
    ASSERT_NE(field, nullptr);
    ASSERT_NE(view().modeNameNeeded(), nullptr);
    EXPECT_TRUE(view().modeNameNeeded()->isHidden());
    const std::string name = storedName("message");
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, "  ");
    EXPECT_EQ(storedName("message"), name);
    EXPECT_FALSE(view().modeNameNeeded()->isHidden());
    EXPECT_EQ(view().modeNameNeeded()->text(), "A mode needs a name.");
    test::savePicture(view(), "main-mode-name-needed");
    QTest::keyClicks(field, "Mail");
    EXPECT_EQ(storedName("message"), "  Mail");
    EXPECT_TRUE(view().modeNameNeeded()->isHidden());

    // Leaving a blank field brings the stored name back.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), "  Mail");
    EXPECT_TRUE(view().modeNameNeeded()->isHidden());
    EXPECT_EQ(storedName("message"), "  Mail");

    // Nor does the model save one from anywhere else.
    Mode blank = model->modes().front();
    blank.name = " \t";
    model->save(blank);
    EXPECT_EQ(model->problem(), "The mode could not be saved: it needs a name.");
    EXPECT_FALSE(storedName(blank.key).empty());
}

TEST_F(MainViewTest, Pictures) {
    for (S section : WindowSection::allCases()) {
        navigation.go(section);
        test::saveLightAndDark(view(), QString::fromStdString("main-" + section.rawValue()));
    }
}

}  // namespace
}  // namespace kessa
