// The mode editor in the main view on the real desktop session, typed into as a user types: the X
// server's key events, 15 to 45 ms apart, into the header's name and then an example's spoken input
// until it wraps. Every keystroke saves the mode file; the focus and the text stay where typed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>

#include "Kessa/Shell/Application.h"
#include "Kessa/State/KessaModel.h"
#include "Kessa/Windows/MainView.h"
#include "Kessa/Windows/ModeEditor.h"
#include "Kessa/Windows/ModesPage.h"
#include "Kessa/Windows/WindowActions.h"
#include "Kessa/Windows/WindowNavigation.h"
#include "KessaCore/Model/ModeStore.h"
#include "KessaCore/Model/SettingsStore.h"
#include "support/DesktopSession.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

class ModeEditorTypingDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // As the program runs on a desktop: its fields speak to the accessibility bus.
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        test::ensureDesktopApplication();
        applyDesign();
        home.prepare();
        model = std::make_unique<KessaModel>(
            home, Settings(), ModeStore(home).load().modes,
            LoginItem(temp / "autostart" / "kessa.desktop", "/usr/bin/kessa", "Kessa"));
        Mode custom = model->createMode();
        custom.preset = ModePreset::custom;
        custom.examples = {PromptExample{}};
        model->save(custom);
        key = custom.key;
        view = std::make_unique<MainView>(*model, navigation, actions);
        view->resize(1000, 720);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        navigation.go(WindowSection::modes, key);
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }

    Mode stored() const {
        for (const Mode& mode : ModeStore(home).load().modes) {
            if (mode.key == key) return mode;
        }
        ADD_FAILURE() << "no stored mode " << key;
        return {};
    }

    // A real click on the widget's middle, through the X server; the first may only settle the
    // window manager's focus.
    static void click(QWidget& widget) {
        for (int attempt = 0; attempt < 3 && !widget.hasFocus(); ++attempt) {
            const QPoint at = widget.mapToGlobal(widget.rect().center());
            QProcess::execute("xdotool", {"mousemove", "--sync", QString::number(at.x()),
                                          QString::number(at.y()), "click", "1"});
            static_cast<void>(QTest::qWaitFor([&] { return widget.hasFocus(); }, 1000));
        }
        EXPECT_TRUE(widget.hasFocus());
    }

    // Types through the X server, a few letters at a time at 15, 30 and 45 ms a key, while this
    // process's loop runs and saves each keystroke.
    static void type(const QString& text) {
        const int delays[] = {15, 45, 30};
        int turn = 0;
        for (qsizetype at = 0; at < text.size(); at += 7) {
            QProcess xdotool;
            xdotool.start("xdotool",
                          {"type", "--delay", QString::number(delays[turn++ % 3]), text.mid(at, 7)});
            ASSERT_TRUE(QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 20000));
        }
        QTest::qWait(300);
    }

    test::TempFolder temp;
    KessaHome home{temp / "home"};
    std::unique_ptr<KessaModel> model;
    WindowNavigation navigation;
    WindowActions actions;
    std::unique_ptr<MainView> view;
    std::string key;
};

TEST_F(ModeEditorTypingDesktopTest, FastTypingAfterARenameStaysInTheSpokenInput) {
    QLineEdit* name = view->modeNameField();
    ASSERT_NE(name, nullptr);
    click(*name);
    name->selectAll();
    type("Dictation notes");
    EXPECT_EQ(stored().name, "Dictation notes");

    auto* page = qobject_cast<ModesPage*>(view->page());
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->editor(), nullptr);
    auto fields = page->editor()->exampleFields();
    ASSERT_EQ(fields.size(), 1u);
    QPlainTextEdit* spoken = fields[0].first;
    click(*spoken);
    const QString said =
        "So um, the meeting with the Design team moved to Thursday afternoon at three, and we still need "
        "the budget numbers from Ingrid.";
    type(said);
    fields = page->editor()->exampleFields();
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_GT(fields[0].first->height(), fields[0].second->height()) << "the spoken input never wrapped";
    EXPECT_EQ(QApplication::focusWidget(), fields[0].first);
    EXPECT_EQ(fields[0].first->toPlainText(), said);
    EXPECT_EQ(fields[0].second->toPlainText(), "");
    const Mode mode = stored();
    ASSERT_EQ(mode.examples.size(), 1u);
    EXPECT_EQ(mode.examples[0].input, said.toStdString());
    EXPECT_EQ(mode.examples[0].output, "");
    EXPECT_EQ(mode.name, "Dictation notes");
}

}  // namespace
}  // namespace kessa
