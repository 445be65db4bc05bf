#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolTip>
#include <fstream>

#include "Kessa/Design/Alert.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Platform/AppIcons.h"
#include "Kessa/Window/Orlet/InfoButton.h"
#include "Kessa/Window/Orlet/KeyChips.h"
#include "Kessa/Window/Orlet/OrletRow.h"
#include "Kessa/Windows/ModeEditor.h"
#include "Kessa/Windows/ModesPage.h"
#include "Kessa/Windows/ProblemRow.h"
#include "Kessa/Windows/ShortcutRecorder.h"
#include "KessaCore/Model/RewriteModel.h"
#include "app/Windows/WindowsFixture.h"

namespace kessa {
namespace {

namespace fs = std::filesystem;

class ModesPageTest : public test::WindowsFixture {
  protected:
    ModesPageTest() {
        SettingsStore(home).save(Settings());
        model->update([](Settings& settings) { settings.shortcuts.changeMode.reset(); });
    }

    Mode stored(const std::string& key) {
        for (const Mode& mode : ModeStore(home).load().modes) {
            if (mode.key == key) return mode;
        }
        ADD_FAILURE() << "no stored mode " << key;
        return {};
    }
    fs::path file(const std::string& key) { return ModeStore(home).file(key); }
    // Saves the mode to disk and into the model, as another window would.
    void put(const Mode& mode) { model->save(mode); }

    std::unique_ptr<ModesPage> makePage() {
        auto page = std::make_unique<ModesPage>(*model, navigation, [this] { return running; });
        test::layOut(*page, 600);
        return page;
    }
    ModeEditor* open(ModesPage& page, const std::string& key) {
        navigation.setEditingModeKey(key);
        EXPECT_NE(page.editor(), nullptr);
        return page.editor();
    }

    std::vector<RunningApp> running;
};

TEST_F(ModesPageTest, CardsFollowTheModesAndSettings) {
    Mode plain = model->createMode();
    plain.iconName = "";
    plain.activationApps = {"A", "B", "C", "D", "E"};
    put(plain);
    Mode sites = model->createMode();
    sites.activationSites = {"example.com"};
    put(sites);
    auto page = makePage();
    const auto cards = page->cards();
    ASSERT_EQ(cards.size(), model->modes().size());
    for (size_t i = 0; i < cards.size(); ++i) EXPECT_EQ(cards[i]->key(), model->modes()[i].key);

    int dots = 0;
    for (ModeCard* card : cards) {
        const Mode* mode = nullptr;
        for (const Mode& m : model->modes()) {
            if (m.key == card->key()) mode = &m;
        }
        ASSERT_NE(mode, nullptr);
        dots += card->activeDot() != nullptr;
        auto marks = card->findChildren<ModelMark*>();
        if (mode->preset == ModePreset::voiceToText) {
            ASSERT_EQ(marks.size(), 1) << mode->key;
        } else {
            ASSERT_EQ(marks.size(), 2) << mode->key;
            EXPECT_EQ(marks[1]->toolTip(), "Qwen3 0.6B");
        }
        // Nothing is installed: the card names the recogniser an installation brings.
        EXPECT_EQ(marks[0]->toolTip(), "Parakeet TDT 0.6B v3");
        if (mode->key == plain.key) {
            EXPECT_EQ(static_cast<SymbolIcon*>(card->symbolView())->symbol(), "waveform");
            ASSERT_NE(card->activationChip(), nullptr);
            EXPECT_EQ(card->activationChip()->findChildren<AppIconView*>().size(), 3);
            EXPECT_TRUE(card->activationChip()->findChildren<SymbolIcon*>().empty());
        } else if (mode->key == sites.key) {
            ASSERT_NE(card->activationChip(), nullptr);
            EXPECT_TRUE(card->activationChip()->findChildren<AppIconView*>().empty());
            EXPECT_EQ(card->activationChip()->findChildren<SymbolIcon*>().size(), 1);
        } else {
            EXPECT_EQ(card->activationChip(), nullptr) << mode->key;
        }
    }
    EXPECT_EQ(dots, 1);
    EXPECT_EQ(page->hint(), nullptr);

    model->update([](Settings& settings) {
        settings.activeModeKey = "gone";
        settings.languageModelID = "qwen3-1.7b";
        settings.shortcuts.changeMode = Trigger::key(46, KeyModifiers::control);
    });
    int dotsAfter = 0;
    for (ModeCard* card : page->cards()) {
        dotsAfter += card->activeDot() != nullptr;
        auto marks = card->findChildren<ModelMark*>();
        if (marks.size() == 2) {
            EXPECT_EQ(marks[1]->toolTip().toStdString(), RewriteModel::named("qwen3-1.7b").name);
        }
    }
    EXPECT_EQ(dotsAfter, 0);
    ASSERT_NE(page->hint(), nullptr);
    auto* chips = page->hint()->findChild<KeyChips*>();
    ASSERT_NE(chips, nullptr);
    EXPECT_FALSE(chips->keys().isEmpty());
    QApplication::processEvents();
    test::savePicture(*page, "modes-list");
}

TEST_F(ModesPageTest, TheCardsMarksShowTheirHelpUnderThePointer) {
    auto page = makePage();
    ModeCard* card = nullptr;
    for (ModeCard* candidate : page->cards()) {
        if (candidate->findChildren<ModelMark*>().size() == 2) card = candidate;
    }
    ASSERT_NE(card, nullptr);
    const auto hover = [&](QPoint at) {
        QHelpEvent help(QEvent::ToolTip, at, card->mapToGlobal(at));
        QApplication::sendEvent(card, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    for (ModelMark* mark : card->findChildren<ModelMark*>()) {
        EXPECT_EQ(hover(mark->mapTo(card, mark->rect().center())), mark->toolTip());
    }
    // Beside the marks the help goes away.
    hover(QPoint(4, card->height() / 2));
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000))
        << QToolTip::text().toStdString();
}

TEST_F(ModesPageTest, TheEditorsShortcutRefusesKeysAnotherActionHolds) {
    Mode custom = model->createMode();
    auto page = makePage();
    ModeEditor* editor = open(*page, custom.key);
    ShortcutRecorder* recorder = editor->shortcutRecorder();
    OrletRow* row = nullptr;
    for (QWidget* up = recorder; up && !row; up = up->parentWidget()) row = qobject_cast<OrletRow*>(up);
    ASSERT_NE(row, nullptr);
    const auto record = [&](std::vector<unsigned> keys) {
        QTest::mouseClick(recorder->mainButton(), Qt::LeftButton);
        for (auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            for (unsigned code : keys) {
                QKeyEvent event(type, Qt::Key_unknown, Qt::NoModifier, code, 0, 0);
                QApplication::sendEvent(recorder->mainButton(), &event);
            }
        }
    };
    record({37, 64, 65});  // Ctrl+Alt+Space, Toggle Recording's
    EXPECT_EQ(stored(custom.key).shortcut, std::nullopt);
    EXPECT_EQ(row->subtitleLabel()->text(), "Toggle Recording already uses Ctrl+Alt+Space.");
    QApplication::processEvents();
    test::savePicture(*page, "mode-editor-shortcut-held");
    record({37, 64, 71});  // Ctrl+Alt+F5
    EXPECT_EQ(stored(custom.key).shortcut, Trigger::key(96, KeyModifiers::control | KeyModifiers::option));
    EXPECT_EQ(row->subtitleLabel()->text(), "Start a recording in this mode");
}

TEST_F(ModesPageTest, NavigationOpensAndLeavesTheEditor) {
    auto page = makePage();
    navigation.setEditingModeKey("nothing-here");
    EXPECT_EQ(page->editor(), nullptr);
    EXPECT_FALSE(page->cards().empty());

    navigation.setEditingModeKey(std::nullopt);
    ModeCard* second = page->cards().at(1);
    const std::string key = second->key();
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_EQ(navigation.editingModeKey(), key);
    ASSERT_NE(page->editor(), nullptr);
    EXPECT_EQ(page->editor()->original().key, key);
    ModeEditor* editor = page->editor();
    model->update([](Settings& settings) { settings.soundVolume = 0.2; });
    EXPECT_EQ(page->editor(), editor) << "the same key keeps the same editor";

    Mode a = model->createMode();
    Mode b = model->createMode();
    EXPECT_EQ(a.key, "new-mode");
    EXPECT_EQ(b.key, "new-mode-2");
    EXPECT_EQ(b.iconName, "sparkles");
    editor->deleteLater();
    (void)editor;
}

TEST_F(ModesPageTest, NoModesGiveAnEmptyList) {
    Settings settings;
    settings.shortcuts.changeMode.reset();
    model = std::make_unique<KessaModel>(
        home, settings, std::vector<Mode>{},
        LoginItem(temp / "autostart" / "kessa.desktop", "/usr/bin/kessa", "Kessa"));
    auto page = makePage();
    EXPECT_TRUE(page->cards().empty());
    EXPECT_TRUE(page->listView()->findChildren<QLabel*>().empty());
}

// The lookups of the test below, run in a fresh copy of this program: GIO reads the desktop folders
// once a process, and the earlier tests of this one have read them already.
TEST(AppIconLookup, DISABLED_InThisDataFolder) {
    const fs::path data = qEnvironmentVariable("KESSA_TEST_ICON_DATA").toStdString();
    ASSERT_FALSE(data.empty());
    QIcon::setThemeSearchPaths({QString::fromStdString((data / "icons").string())});
    QIcon::setThemeName("hicolor");
    EXPECT_EQ(AppIcons::forName("Kessa Test Notes"), "kessa-test-icon");
    auto found = AppIconView::icon("Kessa Test Notes", {});
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name(), "kessa-test-icon");
    // A running application's own desktop file wins over the name lookup.
    RunningApps lister = [] { return std::vector<RunningApp>{{"Renamed", "kessa-test-notes"}}; };
    auto running = AppIconView::icon("Renamed", lister);
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(running->name(), "kessa-test-icon");
    EXPECT_FALSE(AppIconView::icon("Nobody Has This", lister).has_value());
    // A stored name that is a path to a real file is a name, not a path.
    const fs::path icon = data / "icons/hicolor/16x16/apps/kessa-test-icon.png";
    EXPECT_FALSE(AppIconView::icon(fs::relative(icon, fs::current_path()).string(), lister).has_value());
    EXPECT_FALSE(AppIconView::icon(icon.string(), lister).has_value());
    AppIconView unknown(QStringLiteral("Nobody Has This"), 18, lister);
    EXPECT_TRUE(unknown.icon().isNull());
}

TEST_F(ModesPageTest, IconsComeFromDesktopFilesAndRunningAppsOnly) {
    const fs::path data = temp / "xdg";
    fs::create_directories(data / "applications");
    fs::create_directories(data / "icons/hicolor/16x16/apps");
    test::writeFile(
        data / "icons/hicolor/index.theme",
        "[Icon Theme]\nName=Hicolor\nDirectories=16x16/apps\n\n[16x16/apps]\nSize=16\nType=Fixed\n");
    QImage pixel(16, 16, QImage::Format_ARGB32);
    pixel.fill(Qt::red);
    ASSERT_TRUE(
        pixel.save(QString::fromStdString((data / "icons/hicolor/16x16/apps/kessa-test-icon.png").string())));
    test::writeFile(
        data / "applications/kessa-test-notes.desktop",
        "[Desktop Entry]\nType=Application\nName=Kessa Test Notes\nExec=true\nIcon=kessa-test-icon\n");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_DIRS", QString::fromStdString(data.string()));
    environment.insert("XDG_DATA_HOME", QString::fromStdString((temp / "nothing").string()));
    environment.insert("KESSA_TEST_ICON_DATA", QString::fromStdString(data.string()));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(
        QCoreApplication::applicationFilePath(),
        {"--gtest_filter=AppIconLookup.DISABLED_InThisDataFolder", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST_F(ModesPageTest, EditorRowsByPreset) {
    auto page = makePage();
    ModeEditor* editor = open(*page, "voice-to-text");
    ASSERT_NE(editor, nullptr);
    const auto before = test::stamp(file("voice-to-text"));
    EXPECT_TRUE(editor->toneRow()->isHidden());
    EXPECT_TRUE(editor->contextRow()->isHidden());
    EXPECT_TRUE(editor->instructionsBlock()->isHidden());
    EXPECT_TRUE(editor->terminalsRow()->isHidden());
    EXPECT_EQ(editor->languageModelRow()->infoButton()->explanation(),
              "This preset pastes the transcript as said.");
    EXPECT_TRUE(editor->languageModelRow()->findChild<QLabel*>(QString(), Qt::FindChildrenRecursively) !=
                nullptr);
    bool saysNone = false;
    for (QLabel* label : editor->languageModelRow()->trailing()->findChildren<QLabel*>())
        saysNone |= label->text() == "None";
    EXPECT_TRUE(saysNone);
    EXPECT_EQ(test::stamp(file("voice-to-text")), before) << "opening writes nothing";
    editor->advancedButton()->click();
    QApplication::processEvents();
    test::savePicture(*page, "mode-editor-voice-to-text");

    // Message from voice to text stores the default language model.
    editor->presetPicker()->setCurrentIndex(1);
    emit editor->presetPicker()->activated(1);
    const Mode message = stored("voice-to-text");
    EXPECT_EQ(message.preset, ModePreset::message);
    EXPECT_EQ(message.languageModelID, "qwen3-0.6b");
    EXPECT_FALSE(editor->toneRow()->isHidden());
    EXPECT_TRUE(editor->instructionsBlock()->isHidden());

    // Super keeps the three stored switches and disables them.
    Mode stateBefore = stored("voice-to-text");
    editor->presetPicker()->setCurrentIndex(2);
    emit editor->presetPicker()->activated(2);
    for (QCheckBox* box : editor->contextBoxes()) EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(editor->contextRow()->infoButton()->explanation(), "Super reads all three.");
    const Mode super = stored("voice-to-text");
    EXPECT_EQ(super.useApplicationContext, stateBefore.useApplicationContext);
    EXPECT_EQ(super.useClipboard, stateBefore.useClipboard);
    EXPECT_EQ(super.useSelectedText, stateBefore.useSelectedText);

    editor->presetPicker()->setCurrentIndex(5);
    emit editor->presetPicker()->activated(5);
    EXPECT_FALSE(editor->instructionsBlock()->isHidden()) << "custom shows the block empty";
    EXPECT_EQ(editor->presetDetail(), "Follows your own instructions.");
}

TEST_F(ModesPageTest, SitesAndAppsOfTheEditor) {
    running = {{"Zed", "zed"}, {"Alpha", "alpha"}, {"alpha", "alpha2"}, {"Zed", "zed2"}};
    // Equal entries written by hand all go with one remove.
    Mode doubled = stored("message");
    doubled.activationApps = {"Zed", "Alpha", "Zed"};
    doubled.activationSites = {"a.com", "a.com"};
    put(doubled);
    auto page = makePage();
    ModeEditor* editor = open(*page, "message");
    EXPECT_EQ(editor->runningApps(), (std::vector<std::string>{"Alpha", "Zed", "alpha"}));

    editor->removeApp("Zed");
    editor->removeSite("a.com");
    EXPECT_EQ(stored("message").activationApps, (std::vector<std::string>{"Alpha"}));
    EXPECT_TRUE(stored("message").activationSites.empty());

    const auto beforeBlank = test::stamp(file("message"));
    editor->addSite(" \t ");
    EXPECT_EQ(test::stamp(file("message")), beforeBlank);
    editor->addSite("  Example.COM\t");
    editor->addSite("Example.COM");
    EXPECT_EQ(stored("message").activationSites, (std::vector<std::string>{"Example.COM"}));

    editor->addApp("Zed");
    const auto afterAdd = test::stamp(file("message"));
    editor->addApp("Zed");
    EXPECT_EQ(test::stamp(file("message")), afterAdd) << "an app already listed writes nothing";

    // The real prompt: its placeholder, and Add.
    editor->openSitePrompt();
    auto* prompt = qobject_cast<QDialog*>(editor->sitePrompt());
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->windowTitle(), "Add a site");
    auto* field = prompt->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), "example.com");
    field->setText("docs.example.org");
    prompt->accept();
    EXPECT_EQ(stored("message").activationSites,
              (std::vector<std::string>{"Example.COM", "docs.example.org"}));
}

TEST_F(ModesPageTest, DeletingAndRenaming) {
    auto page = makePage();
    ModeEditor* editor = open(*page, "message");
    // The header's rename, then an edit: the new name stays.
    Mode renamed = stored("message");
    renamed.name = "Chat";
    model->save(renamed);
    ASSERT_EQ(page->editor(), editor);
    editor->addSite("chat.example");
    EXPECT_EQ(stored("message").name, "Chat");

    model->update([](Settings& settings) { settings.activeModeKey = "message"; });
    editor->openDeleteConfirmation();
    auto* box = qobject_cast<Alert*>(editor->deleteConfirmation());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Kessa");
    EXPECT_EQ(box->text(), "Delete Chat?");
    EXPECT_EQ(box->informativeText(), "The mode file is removed. Your recordings stay in History.");
    PillButton* remove = box->button(Alert::Role::destructive);
    ASSERT_NE(remove, nullptr);
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text(), "Cancel");
    EXPECT_EQ(remove->text(), "Delete");
    remove->click();
    EXPECT_FALSE(fs::exists(file("message")));
    EXPECT_EQ(navigation.editingModeKey(), std::nullopt);
    EXPECT_EQ(page->editor(), nullptr);
    EXPECT_EQ(SettingsStore(home).load().activeModeKey, model->modes().front().key);

    // With one mode left, the delete button is off.
    while (model->modes().size() > 1) model->remove(model->modes().back());
    ModeEditor* last = open(*page, model->modes().front().key);
    EXPECT_FALSE(last->deleteButton()->isEnabled());
}

TEST_F(ModesPageTest, EveryKeystrokeSavesAndTheFieldKeepsItsCursor) {
    Mode custom = model->createMode();
    custom.preset = ModePreset::custom;
    put(custom);
    auto page = makePage();
    page->show();
    ModeEditor* editor = open(*page, custom.key);
    QPlainTextEdit* field = editor->instructionsField();
    field->setFocus();
    QApplication::setActiveWindow(page.get());

    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, home.modes().c_str(), IN_MOVED_TO), 0);
    int renames = 0;
    // Read after each key: the kernel folds equal events that wait unread.
    for (const char* key : {"a", "b", "c"}) {
        QTest::keyClicks(field, key);
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + got;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                renames += event->len > 0 && std::string(event->name) == file(custom.key).filename().string();
                at += sizeof(inotify_event) + event->len;
            }
        }
    }
    ::close(watch);
    EXPECT_EQ(renames, 3);
    EXPECT_EQ(stored(custom.key).instructions, "abc");
    EXPECT_EQ(page->editor(), editor);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->textCursor().position(), 3);

    // A failed save keeps the text and says why; the next keystroke after the mend saves it all.
    block(file(custom.key));
    QTest::keyClicks(field, "d");
    ASSERT_TRUE(model->problem().has_value());
    EXPECT_TRUE(model->problem()->starts_with("The mode could not be saved: ")) << *model->problem();
    EXPECT_EQ(field->toPlainText(), "abcd");
    fs::remove_all(file(custom.key));
    QTest::keyClicks(field, "e");
    EXPECT_EQ(stored(custom.key).instructions, "abcde");
}

TEST_F(ModesPageTest, ExamplesAndTone) {
    Mode custom = model->createMode();
    custom.preset = ModePreset::custom;
    put(custom);
    auto page = makePage();
    ModeEditor* editor = open(*page, custom.key);
    editor->addExampleButton()->click();
    editor->addExampleButton()->click();
    EXPECT_EQ(stored(custom.key).examples, (std::vector<PromptExample>{{}, {}}));
    editor->addExample();
    auto fields = editor->exampleFields();
    ASSERT_EQ(fields.size(), 3);
    for (int i = 0; i < 3; ++i) QTest::keyClicks(fields[static_cast<size_t>(i)].first, QString::number(i));
    QTest::keyClicks(fields[2].second, "two");
    editor->removeExample(1);
    EXPECT_EQ(stored(custom.key).examples, (std::vector<PromptExample>{{"0", ""}, {"2", "two"}}));
    const auto afterRemove = test::stamp(file(custom.key));
    editor->removeExample(7);
    EXPECT_EQ(test::stamp(file(custom.key)), afterRemove) << "a remove for a row that has gone";
    QTest::keyClicks(editor->instructionsField(), "Digits.");
    editor->advancedButton()->click();
    QApplication::processEvents();
    test::savePicture(*page, "mode-editor-custom");

    const std::pair<int, const char*> stops[] = {
        {0, "casual"}, {1, "semi-casual"}, {2, "semi-formal"}, {3, "formal"}};
    for (auto [position, text] : stops) {
        editor->toneSlider()->slider()->setValue(position);
        EXPECT_EQ(ModeStore(home).load().modes.size(), model->modes().size());
        EXPECT_EQ(stored(custom.key).toJson()["tone"], text);
    }

    // Voice to text and back keeps all three fields.
    emit editor->presetPicker()->activated(0);
    emit editor->presetPicker()->activated(5);
    const Mode back = stored(custom.key);
    EXPECT_EQ(back.instructions, "Digits.");
    EXPECT_EQ(back.examples.size(), 2);
    EXPECT_EQ(back.tone, Tone::formal);

    // A message mode loses the block with its last character, blanks keep it.
    editor->removeExample(0);
    editor->removeExample(0);
    emit editor->presetPicker()->activated(1);
    EXPECT_FALSE(editor->instructionsBlock()->isHidden());
    editor->instructionsField()->setPlainText("  ");
    EXPECT_FALSE(editor->instructionsBlock()->isHidden());
    editor->instructionsField()->setPlainText("");
    EXPECT_TRUE(editor->instructionsBlock()->isHidden());
    EXPECT_EQ(stored(custom.key).instructions, "");
}

}  // namespace
}  // namespace kessa
