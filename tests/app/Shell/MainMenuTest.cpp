#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "Kessa/Design/Alert.h"
#include "Kessa/Shell/MainMenu.h"
#include "Kessa/Shell/UpdateController.h"
#include "Kessa/State/BuildInfo.h"
#include "app/Shell/ShellTestSupport.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

QStringList titles(const QMenu& menu) {
    QStringList result;
    for (const QAction* action : menu.actions())
        result << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return result;
}

QMenu* menuNamed(QMenuBar& bar, const QString& title) {
    for (QAction* action : bar.actions()) {
        if (action->text() == title) return action->menu();
    }
    return nullptr;
}

QAction* item(QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (action->text() == title) return action;
    }
    return nullptr;
}

class MainMenuTest : public ::testing::Test {
  protected:
    // An update controller whose checks are on (a development build asked to check) or off.
    std::unique_ptr<UpdateController> updates(bool checking) {
        return test::unreachableUpdates(temp.path(), checking);
    }

    void install(UpdateController& controller, AppIdentity identity) {
        MainMenu::install([this] { ++opened; }, controller, [this] { ++quits; }, identity);
    }

    // A main window and a meeting window, each with its menu bar, both shown.
    void openTwoWindows() {
        updatesOff = updates(false);
        install(*updatesOff, AppIdentity::production);
        main.setWindowTitle("Kessa");
        MainMenu::attach(main);
        meeting.setWindowTitle("Weekly call");
        new QVBoxLayout(&meeting);
        MainMenu::attach(meeting);
        main.show();
        meeting.show();
    }

    test::TempFolder temp;
    std::unique_ptr<UpdateController> updatesOff;
    QMainWindow main;
    QWidget meeting;
    int opened = 0;
    int quits = 0;
};

TEST_F(MainMenuTest, TitlesFollowTheIdentityAndTheUpdateSwitch) {
    auto off = updates(false);
    struct Case {
        AppIdentity identity;
        QString name;
    };
    for (const Case& c :
         {Case{AppIdentity::production, "Kessa"}, Case{AppIdentity::development, "Kessa Dev"}}) {
        install(*off, c.identity);
        QMainWindow window;
        MainMenu::attach(window);
        QMenuBar* bar = window.menuBar();
        QStringList menus;
        for (QAction* action : bar->actions()) menus << action->text();
        EXPECT_EQ(menus, (QStringList{c.name, "Edit", "Window"}));
        EXPECT_EQ(titles(*menuNamed(*bar, c.name)), (QStringList{"About " + c.name, "—", "Settings…", "—",
                                                                 "Hide " + c.name, "—", "Quit " + c.name}));
        EXPECT_EQ(titles(*menuNamed(*bar, "Edit")),
                  (QStringList{"Undo", "Redo", "—", "Cut", "Copy", "Paste", "Select All"}));
        EXPECT_EQ(titles(*menuNamed(*bar, "Window")), (QStringList{"Close", "Minimize"}));
        EXPECT_EQ(item(*menuNamed(*bar, c.name), "Settings…")->shortcut(), QKeySequence("Ctrl+,"));
        EXPECT_EQ(item(*menuNamed(*bar, "Edit"), "Redo")->shortcut(), QKeySequence("Ctrl+Shift+Z"));
        EXPECT_EQ(item(*menuNamed(*bar, "Window"), "Minimize")->shortcut(), QKeySequence("Ctrl+M"));
    }
}

TEST_F(MainMenuTest, UpdateItemIsAbsentDisabledOrEnabled) {
    auto on = updates(true);
    install(*on, AppIdentity::development);
    QMainWindow window;
    MainMenu::attach(window);
    QMenu* application = menuNamed(*window.menuBar(), "Kessa Dev");
    EXPECT_EQ(titles(*application).mid(0, 3), (QStringList{"About Kessa Dev", "Check for Updates…", "—"}));
    QAction* check = item(*application, "Check for Updates…");
    EXPECT_TRUE(check->isEnabled());

    // While a check runs the item is disabled; it comes back when the check ends.
    check->trigger();
    EXPECT_FALSE(on->canCheck());
    EXPECT_FALSE(check->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(check->isEnabled(), 20000);
}

TEST_F(MainMenuTest, SettingsShortcutOpensHomeFromAnyWindowAfterTheMainOneClosed) {
    openTwoWindows();
    main.close();

    meeting.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&meeting));
    QTest::keyClick(&meeting, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(opened, 1);

    // The main window's own bar still works once it is shown again.
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    QTest::keyClick(&main, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(opened, 2);
    QTest::keyClick(&main, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
}

TEST_F(MainMenuTest, EditItemsReachTheFocusedField) {
    auto off = updates(false);
    install(*off, AppIdentity::production);
    QMainWindow window;
    auto* field = new QLineEdit;
    window.setCentralWidget(field);
    MainMenu::attach(window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));

    QApplication::clipboard()->setText("héllo wörld");
    QMenu* edit = menuNamed(*window.menuBar(), "Edit");
    item(*edit, "Paste")->trigger();
    EXPECT_EQ(field->text(), "héllo wörld");
    item(*edit, "Select All")->trigger();
    EXPECT_EQ(field->selectedText(), "héllo wörld");
    item(*edit, "Cut")->trigger();
    EXPECT_EQ(field->text(), "");
    item(*edit, "Undo")->trigger();
    EXPECT_EQ(field->text(), "héllo wörld");
}

TEST_F(MainMenuTest, EditItemsAreOnlyAsUsableAsTheFocusedField) {
    auto off = updates(false);
    install(*off, AppIdentity::production);
    QMainWindow window;
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    auto* button = new QPushButton("Plain button");
    auto* field = new QLineEdit;
    auto* password = new QLineEdit("secret");
    password->setEchoMode(QLineEdit::Password);
    auto* notes = new QPlainTextEdit;
    for (QWidget* widget : std::initializer_list<QWidget*>{button, field, password, notes})
        column->addWidget(widget);
    window.setCentralWidget(holder);
    MainMenu::attach(window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QMenu* edit = menuNamed(*window.menuBar(), "Edit");
    const QStringList all{"Undo", "Redo", "Cut", "Copy", "Paste", "Select All"};
    // The enabled items, as the menu shows them once opened with that widget focused.
    const auto enabled = [&](QWidget* focused) {
        focused->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([&] { return focused->hasFocus(); }));
        emit edit->aboutToShow();
        QStringList on;
        for (const QString& title : all) {
            if (item(*edit, title)->isEnabled()) on << title;
        }
        return on;
    };
    QApplication::clipboard()->setText("clip");
    EXPECT_EQ(enabled(button), QStringList());
    EXPECT_EQ(enabled(field), QStringList({"Paste"}));
    QTest::keyClicks(field, "typed");
    EXPECT_EQ(enabled(field), QStringList({"Undo", "Paste", "Select All"}));
    field->setSelection(0, 3);
    EXPECT_EQ(enabled(field), QStringList({"Undo", "Cut", "Copy", "Paste", "Select All"}));
    field->setReadOnly(true);
    EXPECT_EQ(enabled(field), QStringList({"Copy", "Select All"}));
    password->selectAll();
    EXPECT_EQ(enabled(password), QStringList({"Paste", "Select All"}))
        << "a secret is neither cut nor copied";
    QApplication::clipboard()->clear();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::clipboard()->text().isEmpty(); }));
    EXPECT_EQ(enabled(notes), QStringList());
    QTest::keyClicks(notes, "a note");
    QTest::keyClick(notes, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(enabled(notes), QStringList({"Undo", "Cut", "Copy", "Select All"}));
    // What is enabled still works.
    item(*edit, "Cut")->trigger();
    EXPECT_EQ(notes->toPlainText(), "a not");
}

TEST_F(MainMenuTest, WindowMenuListsTheOpenWindowsAndHideHidesThemAll) {
    openTwoWindows();
    QMenu* window = menuNamed(*main.menuBar(), "Window");
    emit window->aboutToShow();
    QStringList listed = titles(*window);
    EXPECT_EQ(listed.mid(0, 3), (QStringList{"Close", "Minimize", "—"}));
    EXPECT_TRUE(listed.contains("Kessa"));
    EXPECT_TRUE(listed.contains("Weekly call"));
    meeting.close();
    emit window->aboutToShow();
    EXPECT_FALSE(titles(*window).contains("Weekly call"));
    EXPECT_EQ(titles(*window).count("—"), 1);

    meeting.show();
    // Qt's tray icon is a top-level widget of its own, kept out of the window manager's hands.
    QWidget trayIcon(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    trayIcon.show();
    item(*menuNamed(*main.menuBar(), "Kessa"), "Hide Kessa")->trigger();
    EXPECT_FALSE(main.isVisible());
    EXPECT_FALSE(meeting.isVisible());
    EXPECT_TRUE(trayIcon.isVisible()) << "the tray icon is how the windows come back";
}

TEST_F(MainMenuTest, AboutShowsTheMarkAndTheVersion) {
    auto off = updates(false);
    install(*off, AppIdentity::development);
    std::unique_ptr<QDialog> about(MainMenu::aboutDialog());
    auto* box = qobject_cast<Alert*>(about.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "About Kessa Dev");
    EXPECT_EQ(box->text(), "Kessa Dev");
    EXPECT_EQ(box->informativeText(), "Version " + QString::fromStdString(BuildInfo::versionLabel()));
    box->show();
    const auto* mark = box->findChild<QLabel*>("alertMark");
    ASSERT_NE(mark, nullptr);
    EXPECT_FALSE(mark->pixmap().isNull());
    EXPECT_EQ(mark->width(), 96);
}

}  // namespace
}  // namespace kessa
