#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "Kessa/Window/Orlet/RoundIconButton.h"
#include "Kessa/Windows/MainView.h"
#include "Kessa/Windows/ModeEditor.h"
#include "Kessa/Windows/ModesPage.h"
#include "Kessa/Windows/SoundPage.h"
#include "Kessa/Windows/VocabularyPage.h"
#include "app/Windows/WindowsFixture.h"

namespace kessa {
namespace {

using S = WindowSection;

class SectionPagesTest : public test::WindowsFixture {
  protected:
    SectionPagesTest() { SettingsStore(home).save(Settings()); }
};

TEST_F(SectionPagesTest, TheMainWindowShowsTheThreePagesAndImports) {
    const auto file = temp / "words.csv";
    test::writeFile(file, "word\nSnowflake\n");
    actions.chooseVocabularyFile = [file] {
        return std::optional<QString>(QString::fromStdString(file.string()));
    };
    MainView view(*model, navigation, actions);
    view.show();

    navigation.go(S::modes);
    ASSERT_NE(qobject_cast<ModesPage*>(view.page()), nullptr);
    navigation.go(S::sound);
    ASSERT_NE(qobject_cast<SoundPage*>(view.page()), nullptr);
    navigation.go(S::vocabulary);
    ASSERT_NE(qobject_cast<VocabularyPage*>(view.page()), nullptr);
    auto* import = qobject_cast<RoundIconButton*>(view.trailingActions());
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(import->toolTip(), "Import CSV");
    EXPECT_EQ(import->symbol(), "square.and.arrow.down");
    auto* page = static_cast<VocabularyPage*>(view.page());
    EXPECT_TRUE(page->importNote()->isHidden());
    import->click();
    EXPECT_EQ(SettingsStore(home).load().vocabulary, (std::vector<std::string>{"Snowflake"}));
    EXPECT_EQ(page->rows().size(), 1);
    // The page says what the import added, and that a second one added nothing.
    EXPECT_FALSE(page->importNote()->isHidden());
    EXPECT_EQ(page->importNote()->text(), "Added 1 word from words.csv.");
    QApplication::processEvents();
    test::savePicture(view, "main-vocabulary-imported");
    import->click();
    EXPECT_EQ(page->importNote()->text(),
              "Nothing was added: every word and replacement in words.csv is here already.");
    // Typing a word of one's own takes the line away.
    page->field()->setText("Quorvel");
    page->addWord();
    EXPECT_TRUE(page->importNote()->isHidden());
}

TEST_F(SectionPagesTest, TheHeaderRenameAndTheEditorKeepOneName) {
    MainView view(*model, navigation, actions);
    view.show();
    navigation.go(S::modes, std::string("message"));
    auto* page = qobject_cast<ModesPage*>(view.page());
    ASSERT_NE(page, nullptr);
    ModeEditor* editor = page->editor();
    ASSERT_NE(editor, nullptr);
    QLineEdit* name = view.modeNameField();
    ASSERT_NE(name, nullptr);
    name->selectAll();
    QTest::keyClicks(name, "Chat");
    ASSERT_EQ(page->editor(), editor);
    EXPECT_EQ(editor->mode().name, "Chat");
    editor->addSite("chat.example");
    Mode stored;
    for (const Mode& mode : ModeStore(home).load().modes) {
        if (mode.key == "message") stored = mode;
    }
    EXPECT_EQ(stored.name, "Chat");
    EXPECT_EQ(stored.activationSites, (std::vector<std::string>{"chat.example"}));
}

}  // namespace
}  // namespace kessa
