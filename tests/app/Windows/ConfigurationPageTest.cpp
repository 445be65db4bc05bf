#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <chrono>

#include "Kessa/Design/MonoLabel.h"
#include "Kessa/Dictation/HotkeyMonitor.h"
#include "Kessa/Platform/FakeGlobalKeys.h"
#include "Kessa/State/KessaModel.h"
#include "Kessa/Window/Orlet/ChoiceCard.h"
#include "Kessa/Window/Orlet/InfoButton.h"
#include "Kessa/Window/Orlet/OrletRow.h"
#include "Kessa/Window/Orlet/OrletSection.h"
#include "Kessa/Window/Orlet/Switch.h"
#include "Kessa/Windows/ConfigurationPage.h"
#include "Kessa/Windows/ShortcutRecorder.h"
#include "Kessa/Windows/UpdateSwitches.h"
#include "app/AppTestSupport.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

class ScriptedUpdates : public UpdateSwitches {
  public:
    bool checking = true;
    bool can = false;
    std::optional<Clock::time_point> last;
    bool checks = true;
    bool installs = false;
    int checkCalls = 0;

    bool isChecking() const override { return checking; }
    bool canCheck() const override { return can; }
    std::optional<Clock::time_point> lastCheck() const override { return last; }
    bool checksAutomatically() const override { return checks; }
    void setChecksAutomatically(bool on) override { checks = on; }
    bool installsAutomatically() const override { return installs; }
    void setInstallsAutomatically(bool on) override { installs = on; }
    void checkForUpdates() override { ++checkCalls; }
};

using test::FileStamp;
using test::stamp;

const Clock::time_point kNow = Clock::time_point(std::chrono::seconds(1'780'000'000));

class ConfigurationPageTest : public ::testing::Test {
  protected:
    ConfigurationPageTest() {
        home.prepare();
        SettingsStore(home).save(Settings());
        model = std::make_unique<KessaModel>(
            home, SettingsStore(home).load(), std::vector<Mode>{},
            LoginItem(autostart / "app.kessa.Kessa.desktop", "/opt/kessa", "Kessa"));
    }

    std::unique_ptr<ConfigurationPage> makePage(UpdateSwitches* switches, std::string name = "Ada Lovelace") {
        ConfigurationPage::System system{[name] { return name; }, [] { return std::string("dev"); },
                                         [] { return AppIdentity(AppIdentity::development); },
                                         [] { return kNow; }};
        auto page = std::make_unique<ConfigurationPage>(
            *model,
            ConfigurationPage::Navigation{[this] { return advanced; }, [this](bool on) { advanced = on; }},
            switches, system);
        test::layOut(*page, 640);
        return page;
    }

    void blockSettings() {
        fs::remove(home.settingsFile());
        fs::create_directories(home.settingsFile() / "blocked");
    }

    template <class T>
    static T* find(QWidget& page, const QString& name) {
        T* found = page.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    static OrletRow* rowTitled(QWidget* half, const QString& title) {
        for (OrletRow* row : half->findChildren<OrletRow*>())
            if (row->titleLabel()->text() == title) return row;
        ADD_FAILURE() << title.toStdString();
        return nullptr;
    }

    test::TempFolder temp;
    KessaHome home{temp / "home"};
    fs::path autostart = temp / "config" / "autostart";
    std::unique_ptr<KessaModel> model;
    bool advanced = false;
};

struct CardRow {
    QString card;
    QString title;
    std::optional<QString> subtitle;
    std::optional<QString> info;
    const char* control;  // class name of the trailing control, "" for none
};

void expectCards(QWidget* half, const std::vector<QString>& cards, const std::vector<CardRow>& rows) {
    std::vector<QString> titles;
    for (OrletSection* section : half->findChildren<OrletSection*>(Qt::FindDirectChildrenOnly))
        titles.push_back(section->caption() ? section->caption()->text().toLower() : QString());
    std::vector<QString> lowered;
    for (const QString& card : cards) lowered.push_back(card.toLower());
    EXPECT_EQ(titles, lowered);
    for (const CardRow& expected : rows) {
        OrletRow* row = nullptr;
        for (OrletSection* section : half->findChildren<OrletSection*>(Qt::FindDirectChildrenOnly)) {
            const QString caption = section->caption() ? section->caption()->text() : QString();
            if (caption.toLower() != expected.card.toLower()) continue;
            for (OrletRow* candidate : section->findChildren<OrletRow*>())
                if (candidate->titleLabel()->text() == expected.title) row = candidate;
        }
        ASSERT_NE(row, nullptr) << expected.title.toStdString();
        const bool subtitleShown = row->subtitleLabel() && !row->subtitleLabel()->isHidden();
        EXPECT_EQ(subtitleShown ? std::optional(row->subtitleLabel()->text()) : std::nullopt,
                  expected.subtitle)
            << expected.title.toStdString();
        std::optional<QString> info;
        if (row->infoButton()) {
            row->infoButton()->click();
            if (row->infoButton()->popover())
                for (QLabel* label : row->infoButton()->popover()->findChildren<QLabel*>())
                    info = label->text();
            row->infoButton()->click();
        }
        EXPECT_EQ(info, expected.info) << expected.title.toStdString();
        const QString kind = row->trailing() ? row->trailing()->metaObject()->className() : QString();
        EXPECT_EQ(kind, QString::fromLatin1(expected.control)) << expected.title.toStdString();
    }
}

TEST_F(ConfigurationPageTest, CardsRowsAndControlsOfBothHalves) {
    ScriptedUpdates updates;
    auto page = makePage(&updates);
    expectCards(
        page->mainHalf(), {"", "Keyboard Shortcuts", "Application", "Updates", ""},
        {
            {"", "Recording window", std::nullopt, std::nullopt, "QWidget"},
            {"Keyboard Shortcuts", "Toggle Recording", "Starts and stops recordings", std::nullopt,
             "kessa::ShortcutRecorder"},
            {"Keyboard Shortcuts", "Cancel Recording", "Discards the active recording", std::nullopt,
             "kessa::ShortcutRecorder"},
            {"Keyboard Shortcuts", "Change mode", "Activates the mode switcher", std::nullopt,
             "kessa::ShortcutRecorder"},
            {"Keyboard Shortcuts", "Push to Talk", "Hold to record, release when done", std::nullopt,
             "kessa::ShortcutRecorder"},
            {"Application", "Launch on login", std::nullopt, std::nullopt, "kessa::Switch"},
            {"Application", "Keep recordings for", std::nullopt,
             "Older recordings and their audio are deleted when Kessa starts.", "QComboBox"},
            {"Updates", "Check automatically", "Every day", std::nullopt, "kessa::Switch"},
            {"Updates", "Install automatically", std::nullopt,
             "Downloads a new version as soon as it is out and opens it in the package installer. Off, "
             "Kessa shows what is new and asks first.",
             "kessa::Switch"},
            {"Updates", "Version dev", std::nullopt, std::nullopt, "QPushButton"},
        });
    auto* shortcuts = page->mainHalf()->findChildren<OrletSection*>(Qt::FindDirectChildrenOnly).at(1);
    ASSERT_NE(shortcuts->infoButton(), nullptr);

    expectCards(
        page->advancedHalf(), {"Text input", "Recording", "Language model"},
        {
            {"Text input", "Paste result text", std::nullopt,
             "Off: the text goes to the clipboard only, and nothing is typed.", "kessa::Switch"},
            {"Text input", "Clipboard content", std::nullopt,
             "What the clipboard holds once a dictation is pasted.", "QComboBox"},
            {"Recording", "Close after transcription", std::nullopt,
             "The result card closes by itself once pasted.", "kessa::Switch"},
            {"Recording", "Tray click records", std::nullopt,
             "Left click on the tray icon records; right click opens its menu.", "kessa::Switch"},
            {"Language model", "Active duration", std::nullopt,
             "How long the language model stays loaded after the last dictation before its memory is freed.",
             "QComboBox"},
            {"Language model", "Include my name", std::nullopt,
             "Tells the language model your name (Ada Lovelace), so Mail can sign off. Off by default.",
             "kessa::Switch"},
        });
    auto* clipboard = find<QComboBox>(*page, "clipboard");
    EXPECT_EQ(clipboard->itemText(0), "Keep what I copied");
    EXPECT_EQ(clipboard->itemText(1), "The dictation");
    auto* keep = find<QComboBox>(*page, "keepRecordingsFor");
    QStringList periods;
    for (int i = 0; i < keep->count(); ++i) periods << keep->itemText(i);
    EXPECT_EQ(periods,
              QStringList({"Forever", "1 day", "1 week", "2 weeks", "1 month", "6 months", "1 year"}));
    EXPECT_EQ(keep->currentText(), "1 month");
}

TEST_F(ConfigurationPageTest, ShortcutRowsRecordIntoTheSettingsFile) {
    auto page = makePage(nullptr);
    struct Row {
        QString title;
        std::optional<Trigger> Shortcuts::*field;
        bool modifierOnly;
        bool acceptsEscape;
    };
    const std::vector<Row> rows = {{"Toggle Recording", &Shortcuts::toggleRecording, false, false},
                                   {"Cancel Recording", &Shortcuts::cancelRecording, false, true},
                                   {"Change mode", &Shortcuts::changeMode, false, false},
                                   {"Push to Talk", &Shortcuts::pushToTalk, true, false}};
    for (const Row& row : rows) {
        auto* recorder = find<ShortcutRecorder>(*page, row.title);
        EXPECT_EQ(recorder->defaultTrigger(), Shortcuts::defaults().*row.field);
        EXPECT_EQ(recorder->trigger(), Shortcuts::defaults().*row.field);
        EXPECT_EQ(recorder->modifierOnly(), row.modifierOnly);
        EXPECT_EQ(recorder->acceptsEscape(), row.acceptsEscape);
        EXPECT_EQ(recorder->accessory(), nullptr);
    }
    auto* toggle = find<ShortcutRecorder>(*page, "Toggle Recording");
    QTest::mouseClick(toggle->mainButton(), Qt::LeftButton);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier, 45, 0, 0);
    QKeyEvent control(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier, 37, 0, 0);
    QApplication::sendEvent(toggle->mainButton(), &control);
    QApplication::sendEvent(toggle->mainButton(), &press);
    EXPECT_EQ(SettingsStore(home).load().shortcuts.toggleRecording, Trigger::key(40, KeyModifiers::control));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, 37, 0, 0);
    QApplication::sendEvent(toggle->mainButton(), &release);

    auto* cancel = find<ShortcutRecorder>(*page, "Cancel Recording");
    QTest::mouseClick(cancel->mainButton(), Qt::LeftButton);
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, 22, 0, 0);
    QApplication::sendEvent(cancel->mainButton(), &backspace);
    const auto json = nlohmann::json::parse(test::readFile(home.settingsFile()));
    EXPECT_FALSE(json.at("shortcuts").contains("cancelRecording"));
    ASSERT_NE(cancel->accessory(), nullptr);
    EXPECT_EQ(cancel->accessory()->toolTip(), "Back to the default");
}

TEST_F(ConfigurationPageTest, AShortcutAnotherProgramHoldsIsNamedInItsRowUntilItIsFree) {
    auto page = makePage(nullptr);
    OrletRow* toggle = page->shortcutRowTitled(QStringLiteral("Toggle Recording"));
    ASSERT_TRUE(toggle);
    const QColor subtitleInk = toggle->subtitleLabel()->palette().color(QPalette::WindowText);
    FakeGlobalKeys keys;
    keys.refuse({49, KeyModifiers::control | KeyModifiers::option});
    auto monitor = std::make_unique<HotkeyMonitor>(keys);
    monitor->apply(model->settings().shortcuts);
    const QString taken =
        QStringLiteral("Another program already uses Ctrl+Alt+Space. Choose another shortcut.");
    EXPECT_EQ(toggle->subtitleLabel()->text(), taken);
    EXPECT_NE(toggle->subtitleLabel()->palette().color(QPalette::WindowText), subtitleInk);
    EXPECT_EQ(page->shortcutRowTitled(QStringLiteral("Change mode"))->subtitleLabel()->text(),
              QStringLiteral("Activates the mode switcher"));
    test::layOut(*page, 640);
    test::savePicture(*page, QStringLiteral("configuration-shortcut-taken"));

    // Back to the stored toggle's own words once another shortcut is in place, and after the grabs end.
    model->update([](Settings& s) { s.shortcuts.toggleRecording = Trigger::key(49, KeyModifiers::option); });
    monitor->apply(model->settings().shortcuts);
    EXPECT_EQ(toggle->subtitleLabel()->text(), QStringLiteral("Starts and stops recordings"));
    EXPECT_EQ(toggle->subtitleLabel()->palette().color(QPalette::WindowText), subtitleInk);
    model->update([](Settings& s) { s.shortcuts = Shortcuts::defaults(); });
    monitor->apply(model->settings().shortcuts);
    EXPECT_EQ(toggle->subtitleLabel()->text(), taken);
    monitor.reset();
    EXPECT_EQ(toggle->subtitleLabel()->text(), QStringLiteral("Starts and stops recordings"));
}

TEST_F(ConfigurationPageTest, KeysAnotherActionHoldsAreRefusedAndTheRowSaysWhich) {
    Mode mail = model->createMode();
    mail.name = "Mail";
    mail.shortcut = Trigger::key(40, KeyModifiers::control);  // Ctrl+K
    model->save(mail);
    auto page = makePage(nullptr);
    auto* changeMode = find<ShortcutRecorder>(*page, "Change mode");
    OrletRow* row = page->shortcutRowTitled(QStringLiteral("Change mode"));
    const QColor subtitleInk = row->subtitleLabel()->palette().color(QPalette::WindowText);
    // X key codes: the modifiers held down, then the key.
    constexpr unsigned kControl = 37, kAlt = 64, kShift = 50, kSpace = 65, kK = 45;
    const auto record = [&](std::vector<unsigned> modifiers, unsigned xKey) {
        QTest::mouseClick(changeMode->mainButton(), Qt::LeftButton);
        const auto send = [&](QEvent::Type type, unsigned code) {
            QKeyEvent event(type, Qt::Key_unknown, Qt::NoModifier, code, 0, 0);
            QApplication::sendEvent(changeMode->mainButton(), &event);
        };
        for (unsigned modifier : modifiers) send(QEvent::KeyPress, modifier);
        send(QEvent::KeyPress, xKey);
        EXPECT_FALSE(changeMode->recording());
        for (unsigned modifier : modifiers) send(QEvent::KeyRelease, modifier);
    };
    const auto before = test::stamp(home.settingsFile());
    record({kControl, kAlt}, kSpace);  // Toggle Recording's
    EXPECT_EQ(row->subtitleLabel()->text(), "Toggle Recording already uses Ctrl+Alt+Space.");
    EXPECT_NE(row->subtitleLabel()->palette().color(QPalette::WindowText), subtitleInk);
    EXPECT_EQ(changeMode->trigger(), Shortcuts::defaults().changeMode) << "the row keeps its keys";
    EXPECT_EQ(test::stamp(home.settingsFile()), before) << "nothing is written";
    test::layOut(*page, 640);
    test::savePicture(*page, QStringLiteral("configuration-shortcut-held-by-another-action"));
    record({kControl}, kK);  // the mode's
    // Letters are named by the keyboard layout in use.
    EXPECT_EQ(row->subtitleLabel()->text(),
              "The Mail mode already uses " + ShortcutRecorder::label(mail.shortcut) + ".");

    // Keys nobody holds are taken, and the row has its own words again.
    record({kControl, kShift}, kK);
    EXPECT_EQ(model->settings().shortcuts.changeMode,
              Trigger::key(40, KeyModifiers::control | KeyModifiers::shift));
    EXPECT_EQ(row->subtitleLabel()->text(), "Activates the mode switcher");
    EXPECT_EQ(row->subtitleLabel()->palette().color(QPalette::WindowText), subtitleInk);
    // Back to the default is refused the same way while another action holds the default.
    model->update([](Settings& s) { s.shortcuts.toggleRecording = Shortcuts::defaults().changeMode; });
    ASSERT_NE(changeMode->accessory(), nullptr);
    changeMode->accessory()->click();
    EXPECT_EQ(
        row->subtitleLabel()->text(),
        "Toggle Recording already uses " + ShortcutRecorder::label(Shortcuts::defaults().changeMode) + ".");
    EXPECT_EQ(model->settings().shortcuts.changeMode,
              Trigger::key(40, KeyModifiers::control | KeyModifiers::shift));
}

TEST_F(ConfigurationPageTest, StyleCardsAndPickersWriteOnlyChanges) {
    auto page = makePage(nullptr);
    auto* classic = find<ChoiceCard>(*page, "recorderStyle.Classic");
    auto* mini = find<ChoiceCard>(*page, "recorderStyle.Mini");
    ASSERT_TRUE(classic->isSelected());
    const FileStamp before = stamp(home.settingsFile());
    QTest::mouseClick(classic, Qt::LeftButton);
    EXPECT_EQ(stamp(home.settingsFile()), before);
    QTest::mouseClick(mini, Qt::LeftButton);
    EXPECT_EQ(SettingsStore(home).load().recorderStyle, RecorderStyle::mini);
    EXPECT_TRUE(mini->isSelected());
    EXPECT_FALSE(classic->isSelected());

    model->update([](Settings& s) { s.modelActiveMinutes = 45; });
    auto* minutes = find<QComboBox>(*page, "modelActiveMinutes");
    QStringList labels;
    for (int i = 0; i < minutes->count(); ++i) labels << minutes->itemText(i);
    EXPECT_EQ(labels, QStringList({"1 minutes", "5 minutes", "10 minutes", "15 minutes", "30 minutes",
                                   "60 minutes", "120 minutes", "45 minutes"}));
    EXPECT_EQ(minutes->currentText(), "45 minutes");
    minutes->activated(2);
    EXPECT_EQ(SettingsStore(home).load().modelActiveMinutes, 10);
    EXPECT_EQ(minutes->count(), 7);
    EXPECT_EQ(minutes->currentText(), "10 minutes");

    // A change made elsewhere shows without rebuilding the controls.
    auto* paste = find<Switch>(*page, "Paste result text");
    paste->setFocus();
    model->update([](Settings& s) { s.pasteResult = false; });
    EXPECT_FALSE(paste->isChecked());
    EXPECT_EQ(find<Switch>(*page, "Paste result text"), paste);
}

TEST_F(ConfigurationPageTest, AFailedSaveShowsTheStoredValue) {
    auto page = makePage(nullptr);
    blockSettings();
    auto* paste = find<Switch>(*page, "Paste result text");
    QTest::mouseClick(paste, Qt::LeftButton);
    EXPECT_TRUE(paste->isChecked());
    ASSERT_TRUE(model->problem());
    EXPECT_EQ(model->problem()->rfind("Settings could not be saved: ", 0), 0u);
    auto* keep = find<QComboBox>(*page, "keepRecordingsFor");
    keep->activated(0);
    EXPECT_EQ(keep->currentText(), "1 month");
}

TEST_F(ConfigurationPageTest, TextsFromTheSystem) {
    auto page = makePage(nullptr, "");
    expectCards(
        page->advancedHalf(), {"Text input", "Recording", "Language model"},
        {{"Language model", "Include my name", std::nullopt,
          "Tells the language model your name (), so Mail can sign off. Off by default.", "kessa::Switch"}});
    // Not checking: only the version row, naming the identity given.
    expectCards(page->mainHalf(), {"", "Keyboard Shortcuts", "Application", "Updates", ""},
                {{"Updates", "Version dev",
                  "Kessa Dev does not check for updates: to get a newer version, install it the way you "
                  "installed this one.",
                  std::nullopt, ""}});
    EXPECT_EQ(page->findChild<Switch*>("checksAutomatically"), nullptr);

    EXPECT_EQ(ConfigurationPage::lastChecked(std::nullopt, kNow), "Every day");
    const std::vector<std::pair<std::chrono::seconds, QString>> relative = {
        {std::chrono::seconds(86400), "Every day \u00b7 last checked yesterday"},
        {std::chrono::seconds(2 * 86400 + 5), "Every day \u00b7 last checked 2 days ago"},
        {std::chrono::seconds(0), "Every day \u00b7 last checked now"},
        {std::chrono::seconds(3 * 3600), "Every day \u00b7 last checked 3 hours ago"},
    };
    for (const auto& [ago, expected] : relative)
        EXPECT_EQ(ConfigurationPage::lastChecked(kNow - ago, kNow), expected) << expected.toStdString();
}

TEST_F(ConfigurationPageTest, UpdatesCardFollowsTheSwitches) {
    ScriptedUpdates updates;
    updates.last = kNow - std::chrono::hours(24);
    auto page = makePage(&updates);
    EXPECT_EQ(rowTitled(page->mainHalf(), "Check automatically")->subtitleLabel()->text(),
              "Every day \u00b7 last checked yesterday");
    auto* checkNow = find<QPushButton>(*page, "checkNow");
    EXPECT_FALSE(checkNow->isEnabled());
    updates.can = true;
    emit updates.changed();
    EXPECT_TRUE(checkNow->isEnabled());
    QTest::mouseClick(checkNow, Qt::LeftButton);
    EXPECT_EQ(updates.checkCalls, 1);
    QTest::mouseClick(find<Switch>(*page, "installsAutomatically"), Qt::LeftButton);
    EXPECT_TRUE(updates.installs);

    updates.checking = false;
    emit updates.changed();
    QApplication::processEvents();
    EXPECT_EQ(page->findChild<QPushButton*>("checkNow"), nullptr);
}

TEST_F(ConfigurationPageTest, LaunchOnLoginRefusalShowsUntilASuccess) {
    auto page = makePage(nullptr);
    // A file where the autostart folder goes makes the entry impossible to write.
    fs::create_directories(autostart.parent_path());
    test::writeFile(autostart, "not a folder");
    auto* login = find<Switch>(*page, "launchAtLogin");
    QTest::mouseClick(login, Qt::LeftButton);
    EXPECT_FALSE(login->isChecked());
    OrletRow* row = rowTitled(page->mainHalf(), "Launch on login");
    ASSERT_TRUE(page->loginError());
    EXPECT_TRUE(page->loginError()->startsWith("The autostart entry could not be changed: "))
        << page->loginError()->toStdString();
    EXPECT_FALSE(row->subtitleLabel()->isHidden());
    EXPECT_EQ(row->subtitleLabel()->text(), *page->loginError());

    // The advanced half and back keeps it.
    QTest::mouseClick(find<QAbstractButton>(*page, "advancedSettings"), Qt::LeftButton);
    EXPECT_TRUE(advanced);
    EXPECT_TRUE(page->showsAdvanced());
    advanced = false;
    page->navigationChanged();
    EXPECT_TRUE(page->loginError());

    fs::remove(autostart);
    QTest::mouseClick(login, Qt::LeftButton);
    EXPECT_TRUE(login->isChecked());
    EXPECT_TRUE(fs::exists(autostart / "app.kessa.Kessa.desktop"));
    EXPECT_TRUE(SettingsStore(home).load().launchAtLogin);
    EXPECT_FALSE(page->loginError());
    EXPECT_TRUE(row->subtitleLabel()->isHidden());
}

TEST_F(ConfigurationPageTest, AnotherSectionStartsWithoutTheRefusal) {
    fs::create_directories(autostart.parent_path());
    test::writeFile(autostart, "not a folder");
    auto page = makePage(nullptr);
    QTest::mouseClick(find<Switch>(*page, "launchAtLogin"), Qt::LeftButton);
    EXPECT_TRUE(page->loginError());
    // The page switch builds a new page when the section comes back.
    page.reset();
    auto fresh = makePage(nullptr);
    EXPECT_FALSE(fresh->loginError());
    EXPECT_TRUE(rowTitled(fresh->mainHalf(), "Launch on login")->subtitleLabel()->isHidden());
}

TEST_F(ConfigurationPageTest, Pictures) {
    ScriptedUpdates updates;
    updates.last = kNow - std::chrono::hours(30);
    auto page = makePage(&updates);
    test::savePicture(*page, "configuration-main");
    advanced = true;
    page->navigationChanged();
    test::layOut(*page, 640);
    test::savePicture(*page, "configuration-advanced");
    EXPECT_TRUE(page->showsAdvanced());
}

}  // namespace
}  // namespace kessa
