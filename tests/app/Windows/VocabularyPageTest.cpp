#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <map>
#include <optional>

#include "Kessa/Window/Orlet/RemoveButton.h"
#include "Kessa/Window/Orlet/Switch.h"
#include "Kessa/Windows/VocabularyPage.h"
#include "app/Windows/WindowsFixture.h"

namespace kessa {
namespace {

namespace fs = std::filesystem;

class VocabularyPageTest : public test::WindowsFixture {
  protected:
    VocabularyPageTest() { SettingsStore(home).save(Settings()); }

    Settings stored() { return SettingsStore(home).load(); }
    void storeByHand(const std::function<void(Settings&)>& change) {
        Settings settings = stored();
        change(settings);
        SettingsStore(home).save(settings);
        model = std::make_unique<KessaModel>(
            home, settings, std::vector<Mode>{},
            LoginItem(temp / "autostart" / "kessa.desktop", "/usr/bin/kessa", "Kessa"));
    }
    std::unique_ptr<VocabularyPage> makePage() {
        auto page = std::make_unique<VocabularyPage>(*model);
        test::layOut(*page, 560);
        page->show();
        QApplication::setActiveWindow(page.get());
        page->field()->setFocus();
        return page;
    }
    void type(VocabularyPage& page, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClicks(page.field(), text);
        QTest::keyClick(page.field(), Qt::Key_Return, modifiers);
        QApplication::processEvents();
    }
    std::vector<std::string> rowTexts(VocabularyPage& page) {
        std::vector<std::string> texts;
        for (ItemRow* row : page.rows())
            texts.push_back(row->spoken().toStdString() +
                            (row->written() ? " -> " + row->written()->toStdString() : ""));
        return texts;
    }
    fs::path writeFile(const std::string& name, const std::string& bytes) {
        const fs::path path = temp / name;
        test::writeFile(path, bytes);
        return path;
    }
    std::optional<QString> import(const fs::path& path) {
        return VocabularyImport::run(
            *model, [path] { return std::optional<QString>(QString::fromStdString(path.string())); });
    }
};

TEST_F(VocabularyPageTest, WordsAndReplacementsFromTheKeyboard) {
    auto page = makePage();
    EXPECT_FALSE(page->emptyState()->isHidden());
    QApplication::processEvents();
    test::savePicture(*page, "vocabulary-empty");

    type(*page, "  Snowflake  ");
    EXPECT_EQ(stored().vocabulary, (std::vector<std::string>{"Snowflake"}));
    EXPECT_TRUE(page->field()->text().isEmpty());
    EXPECT_TRUE(page->emptyState()->isHidden());
    const auto once = test::stamp(home.settingsFile());
    type(*page, "snowflake");
    EXPECT_EQ(test::stamp(home.settingsFile()), once);
    EXPECT_TRUE(page->field()->text().isEmpty());

    for (auto modifiers :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        page->field()->clear();
        type(*page, "   ", modifiers);
        EXPECT_EQ(page->field()->text(), "   ");
        EXPECT_FALSE(page->spoken().has_value());
    }
    page->field()->clear();

    type(*page, "gonna", Qt::ControlModifier);
    EXPECT_EQ(page->spoken(), "gonna");
    EXPECT_EQ(page->field()->placeholderText(), "Replace with…");
    EXPECT_EQ(page->hintTitles(), (QStringList{"Add replacement", "Cancel"}));
    QTest::keyClicks(page->field(), "going to");
    QApplication::processEvents();
    test::savePicture(*page, "vocabulary-replacing");
    QTest::keyClick(page->field(), Qt::Key_Return);
    EXPECT_EQ(stored().replacements, (std::vector<Replacement>{{"gonna", "going to"}}));
    EXPECT_FALSE(page->spoken().has_value());
    EXPECT_TRUE(page->field()->text().isEmpty());
    EXPECT_EQ(page->hintTitles(), (QStringList{"Add word", "Replace with…"}));
    EXPECT_EQ(rowTexts(*page), (std::vector<std::string>{"gonna -> going to", "Snowflake"}));
    ItemRow* replacement = page->rows().front();
    EXPECT_TRUE(replacement->findChildren<QLabel*>().size() == 2);

    // Escape drops the spoken side and stores nothing.
    const auto beforeEscape = test::stamp(home.settingsFile());
    type(*page, "wanna", Qt::ControlModifier);
    QTest::keyClicks(page->field(), "want to");
    QTest::keyClick(page->field(), Qt::Key_Escape);
    EXPECT_FALSE(page->spoken().has_value());
    EXPECT_TRUE(page->field()->text().isEmpty());
    EXPECT_EQ(test::stamp(home.settingsFile()), beforeEscape);

    // The same replacement twice is kept twice, and one remove takes both; Ctrl+Return completes it too.
    type(*page, "gonna", Qt::ControlModifier);
    type(*page, "going to", Qt::ControlModifier);
    EXPECT_EQ(stored().replacements.size(), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->field()->hasFocus(); }));
    page->remove({"gonna", std::string("going to")});
    EXPECT_TRUE(stored().replacements.empty());
    QApplication::processEvents();
    test::savePicture(*page, "vocabulary-items");
}

TEST_F(VocabularyPageTest, OrderAndRowsOfHandWrittenSettings) {
    storeByHand([](Settings& settings) {
        settings.vocabulary = {"cherry", "Snowflake", "apple", "snowflake", "gonna", "<b>x</b>"};
        settings.replacements = {{"Banana", "banana"}, {"gonna", "going to"}};
    });
    auto page = makePage();
    EXPECT_EQ(rowTexts(*page),
              (std::vector<std::string>{"<b>x</b>", "apple", "Banana -> banana", "cherry", "gonna",
                                        "gonna -> going to", "Snowflake", "snowflake"}));
    bool literal = false;
    for (QLabel* label : page->rows().front()->findChildren<QLabel*>())
        literal |= label->text() == "<b>x</b>" && label->textFormat() == Qt::PlainText;
    EXPECT_TRUE(literal);
    page->remove({"Snowflake", std::nullopt});
    EXPECT_EQ(stored().vocabulary,
              (std::vector<std::string>{"cherry", "apple", "snowflake", "gonna", "<b>x</b>"}));

    // The remove button shows with the pointer over the row, or with the focus.
    ItemRow* row = page->rows().at(1);
    EXPECT_EQ(row->removeOpacity(), 0);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(row, &enter);
    EXPECT_EQ(row->removeOpacity(), 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    EXPECT_EQ(row->removeOpacity(), 0);
    EXPECT_EQ(row->removeButton()->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    row->removeButton()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([&] { return row->removeOpacity() == 1; }));
    row->removeButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored().vocabulary.size() == 4; }));
}

// The order a reader of the locale expects; the C locale, whose own order puts every capital first,
// reads in the neutral order, case aside.
TEST_F(VocabularyPageTest, TheOrderFollowsTheUsersCollation) {
    Settings settings;
    settings.vocabulary = {"Quorvel", "apple", "Banana", "zebra", "Äpfel", "ångström"};
    const auto order = [&](const std::string& collation) {
        std::vector<std::string> spoken;
        for (const auto& item : VocabularyPage::items(settings, collation)) spoken.push_back(item.spoken);
        return spoken;
    };
    const std::vector<std::string> neutral{"ångström", "Äpfel", "apple", "Banana", "Quorvel", "zebra"};
    EXPECT_EQ(order("C"), neutral);
    EXPECT_EQ(order("POSIX"), neutral);
    EXPECT_EQ(order(""), neutral);
    EXPECT_EQ(order("en_US"), neutral);
    // Swedish sorts å and ä as letters after z.
    EXPECT_EQ(order("sv_SE"),
              (std::vector<std::string>{"apple", "Banana", "Quorvel", "zebra", "ångström", "Äpfel"}));

    struct Case {
        const char* all;
        const char* collate;
        const char* lang;
        std::string expected;
    };
    const std::vector<Case> cases = {{nullptr, nullptr, "C.UTF-8", "C"},
                                     {nullptr, "sv_SE.UTF-8", "C.UTF-8", "sv_SE"},
                                     {"de_DE.UTF-8@euro", "sv_SE.UTF-8", "C", "de_DE"},
                                     {"", "", "fr_FR", "fr_FR"},
                                     {nullptr, nullptr, nullptr, ""}};
    const auto put = [](const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    std::map<std::string, std::optional<std::string>> before;
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"})
        before[name] = std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt;
    for (const Case& c : cases) {
        put("LC_ALL", c.all);
        put("LC_COLLATE", c.collate);
        put("LANG", c.lang);
        EXPECT_EQ(VocabularyPage::userCollation(), c.expected) << (c.lang ? c.lang : "(no LANG)");
    }
    for (const auto& [name, value] : before) put(name.c_str(), value ? value->c_str() : nullptr);
}

TEST_F(VocabularyPageTest, SwitchAndFailedSaves) {
    auto page = makePage();
    page->listenSwitch()->click();
    EXPECT_FALSE(stored().listensForVocabulary);
    page->listenSwitch()->click();
    EXPECT_TRUE(stored().listensForVocabulary);

    type(*page, "Quorvel");
    block(home.settingsFile());
    type(*page, "Snowflake");
    ASSERT_TRUE(model->problem().has_value());
    EXPECT_TRUE(model->problem()->starts_with("Settings could not be saved: "));
    EXPECT_EQ(rowTexts(*page), (std::vector<std::string>{"Quorvel"}));
    EXPECT_EQ(page->field()->text(), "Snowflake") << "a failed save keeps what was typed";
    page->listenSwitch()->click();
    EXPECT_TRUE(page->listenSwitch()->isChecked()) << "the switch shows the stored value";
    fs::remove_all(home.settingsFile());
    QTest::keyClick(page->field(), Qt::Key_Return);
    EXPECT_EQ(stored().vocabulary, (std::vector<std::string>{"Quorvel", "Snowflake"}));
}

TEST_F(VocabularyPageTest, ImportMergesWhatIsNew) {
    storeByHand([](Settings& settings) {
        settings.vocabulary = {"snowflake"};
        settings.replacements = {{"gonna", "Going to"}};
    });
    auto page = makePage();
    EXPECT_EQ(import(writeFile("words.txt", "word\nSnowflake\nsnowflake\nQuorvel\nquorvel\n")),
              "Added 1 word from words.txt.");
    EXPECT_EQ(stored().vocabulary, (std::vector<std::string>{"snowflake", "Quorvel"}));
    const auto once = test::stamp(home.settingsFile());
    EXPECT_EQ(import(temp / "words.txt"),
              "Nothing was added: every word and replacement in words.txt is here already.");
    EXPECT_EQ(test::stamp(home.settingsFile()), once) << "a second import writes nothing";

    EXPECT_EQ(import(writeFile("pairs.csv", "From,To\ngonna,going to\ngonna,going to\n")),
              "Added 1 replacement from pairs.csv.");
    EXPECT_EQ(stored().replacements,
              (std::vector<Replacement>{{"gonna", "Going to"}, {"gonna", "going to"}}));
    EXPECT_EQ(import(writeFile("upper.txt", "WORD\nWORD\n")), "Added 1 word from upper.txt.");
    EXPECT_EQ(stored().vocabulary.back(), "WORD");
    EXPECT_EQ(import(writeFile("both.csv", "Frost,frost\nAlpha\nBeta\nhi,Hello\nyo,Hello\n")),
              "Added 2 words and 3 replacements from both.csv.");

    // A byte-order mark does not hide the header.
    import(writeFile("bom.csv", "\xEF\xBB\xBFword\nFrost\n"));
    EXPECT_EQ(stored().vocabulary,
              (std::vector<std::string>{"snowflake", "Quorvel", "WORD", "Alpha", "Beta", "Frost"}));
    EXPECT_EQ(rowTexts(*page).size(), 11);

    const auto before = test::stamp(home.settingsFile());
    EXPECT_EQ(import(writeFile("<b>latin1.txt", "caf\xE9\n")), std::nullopt);
    EXPECT_EQ(model->problem(), "<b>latin1.txt could not be read as text.");
    import(temp / "missing.csv");
    EXPECT_EQ(model->problem(), "missing.csv could not be read as text.");
    ASSERT_EQ(::mkfifo((temp / "pipe.csv").c_str(), 0600), 0);
    import(temp / "pipe.csv");
    EXPECT_EQ(model->problem(), "pipe.csv could not be read as text.");
    VocabularyImport::run(*model, [] { return std::optional<QString>(); });
    EXPECT_EQ(test::stamp(home.settingsFile()), before);
}

TEST_F(VocabularyPageTest, TheRealOpenDialog) {
    const fs::path file = writeFile("dialog.csv", "Frost\n");
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    bool checked = false;
    QTimer::singleShot(200, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->nameFilters().front(), "Comma-separated or plain text (*.csv *.txt)");
        EXPECT_EQ(dialog->nameFilters().size(), 3);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(file.string()));
        checked = true;
        QTest::keyClick(name, Qt::Key_Return);
    });
    VocabularyImport::run(*model, [] { return VocabularyImport::chooseFile(nullptr); });
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false);
    EXPECT_TRUE(checked);
    EXPECT_EQ(stored().vocabulary, (std::vector<std::string>{"Frost"}));
}

}  // namespace
}  // namespace kessa
