#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "Kessa/Platform/FakeGlobalKeys.h"
#include "Kessa/Platform/HotkeyPause.h"
#include "Kessa/Window/Orlet/KeyChips.h"
#include "Kessa/Window/Orlet/Switch.h"
#include "Kessa/Windows/ShortcutRecorder.h"
#include "app/AppTestSupport.h"

namespace kessa {
namespace {

// X key codes.
constexpr unsigned kSuperR = 134, kAltL = 64, kSpace = 65, kBackSpace = 22, kEscape = 9, kShiftL = 50;

// A recorder bound to a value of its own, shown in a window of its own.
struct Bench {
    std::optional<Trigger> stored;
    int writes = 0;
    QWidget window;
    ShortcutRecorder* recorder = nullptr;

    Bench(std::optional<Trigger> initial, std::optional<Trigger> defaultTrigger, bool modifierOnly,
          bool acceptsEscape = false)
        : stored(initial) {
        auto* column = new QVBoxLayout(&window);
        recorder = new ShortcutRecorder({[this] { return stored; },
                                         [this](const std::optional<Trigger>& t) {
                                             ++writes;
                                             stored = t;
                                         }},
                                        defaultTrigger, modifierOnly, acceptsEscape);
        column->addWidget(recorder);
        test::layOut(window);
        window.activateWindow();
        QApplication::setActiveWindow(&window);
    }

    // A key event as the desktop sends it: the X key code and the X state ride along.
    void key(QEvent::Type type, unsigned xKey, unsigned xState = 0, bool repeat = false) {
        QKeyEvent event(type, Qt::Key_unknown, Qt::NoModifier, xKey, 0, xState, QString(), repeat);
        QApplication::sendEvent(recorder->mainButton(), &event);
    }
    void tap(unsigned xKey, unsigned xState = 0) {
        key(QEvent::KeyPress, xKey, xState);
        key(QEvent::KeyRelease, xKey, xState);
    }
    void click() { QTest::mouseClick(recorder->mainButton(), Qt::LeftButton); }
};

const Trigger kOptionSpace = Trigger::key(49, KeyModifiers::option);

TEST(ShortcutRecorder, RecordsFromKeyEventsAndStops) {
    Bench bench(kOptionSpace, kOptionSpace, false);
    bench.click();
    ASSERT_TRUE(bench.recorder->recording());
    // Alt alone is swallowed in key mode; Alt+Space is the shortcut.
    bench.key(QEvent::KeyPress, kAltL);
    bench.key(QEvent::KeyRelease, kAltL);
    EXPECT_TRUE(bench.recorder->recording());
    bench.key(QEvent::KeyPress, kAltL);
    bench.key(QEvent::KeyPress, kSpace, 0x8);
    EXPECT_FALSE(bench.recorder->recording());
    EXPECT_EQ(bench.stored, kOptionSpace);
    bench.key(QEvent::KeyRelease, kSpace, 0x8);
    bench.key(QEvent::KeyRelease, kAltL, 0x8);

    // Backspace clears; the row then offers the default back.
    bench.click();
    bench.tap(kBackSpace);
    EXPECT_FALSE(bench.recorder->recording());
    EXPECT_EQ(bench.stored, std::nullopt);
    ASSERT_NE(bench.recorder->accessory(), nullptr);
    EXPECT_EQ(bench.recorder->accessory()->toolTip(), "Back to the default");
    EXPECT_EQ(bench.recorder->mainButton()->accessibleName(), "Shortcut none, change");

    // Escape stops and keeps what was there.
    bench.click();
    bench.tap(kEscape);
    EXPECT_FALSE(bench.recorder->recording());
    EXPECT_EQ(bench.stored, std::nullopt);

    QTest::mouseClick(bench.recorder->accessory(), Qt::LeftButton);
    EXPECT_EQ(bench.stored, kOptionSpace);
    EXPECT_EQ(bench.recorder->accessory(), nullptr);
    EXPECT_EQ(bench.recorder->mainButton()->accessibleName(), "Shortcut Alt+Space, change");
    ASSERT_NE(bench.recorder->chips(), nullptr);
    EXPECT_EQ(bench.recorder->chips()->keys(), QStringList({"Alt", "Space"}));
}

TEST(ShortcutRecorder, PushToTalkTakesTheLastModifierHeld) {
    Bench bench(std::nullopt, Trigger::modifier(ModifierKey::rightControl), true);
    bench.click();
    EXPECT_EQ(bench.recorder->mainButton()->accessibleName(), "Press the new keys");
    bench.key(QEvent::KeyPress, kShiftL);
    bench.key(QEvent::KeyPress, kSuperR, 0x1);
    bench.key(QEvent::KeyPress, kSuperR, 0x41, true);  // auto-repeat is dropped
    bench.key(QEvent::KeyRelease, kShiftL, 0x41);
    EXPECT_TRUE(bench.recorder->recording());
    bench.key(QEvent::KeyRelease, kSuperR, 0x40);
    EXPECT_FALSE(bench.recorder->recording());
    EXPECT_EQ(bench.stored, Trigger::modifier(ModifierKey::leftShift));

    // Letters are swallowed, and the recording goes on.
    bench.click();
    bench.tap(38);
    EXPECT_TRUE(bench.recorder->recording());
    EXPECT_EQ(bench.writes, 1);
    bench.click();
    EXPECT_FALSE(bench.recorder->recording());
}

TEST(ShortcutRecorder, WithoutDefaultOffersRemoveOnlyWhileSet) {
    Bench bench(Trigger::key(40, KeyModifiers::option), std::nullopt, false);
    ASSERT_NE(bench.recorder->accessory(), nullptr);
    EXPECT_EQ(bench.recorder->accessory()->accessibleName(), "Remove");
    QTest::mouseClick(bench.recorder->accessory(), Qt::LeftButton);
    EXPECT_EQ(bench.stored, std::nullopt);
    EXPECT_EQ(bench.recorder->accessory(), nullptr);
    EXPECT_EQ(bench.recorder->chips(), nullptr);
}

TEST(ShortcutRecorder, ARefusedWriteShowsTheStoredValue) {
    Bench bench(kOptionSpace, kOptionSpace, false);
    ShortcutRecorder refusing({[] { return std::optional<Trigger>(kOptionSpace); }, [](const auto&) {}},
                              kOptionSpace, false);
    QVBoxLayout* column = static_cast<QVBoxLayout*>(bench.window.layout());
    column->addWidget(&refusing);
    test::layOut(bench.window);
    QTest::mouseClick(refusing.mainButton(), Qt::LeftButton);
    bench.tap(kBackSpace);
    EXPECT_EQ(refusing.trigger(), kOptionSpace);
    EXPECT_EQ(refusing.accessory(), nullptr);
    column->removeWidget(&refusing);
    refusing.setParent(nullptr);
}

TEST(ShortcutRecorder, KeysDoNotReachOtherControlsWhileRecording) {
    Bench bench(kOptionSpace, kOptionSpace, false);
    auto* field = new QLineEdit;
    bench.window.layout()->addWidget(field);
    test::layOut(bench.window);
    field->setFocus();
    bench.click();
    field->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0, 0, "a");
    QApplication::sendEvent(field, &press);
    EXPECT_EQ(field->text(), "");
    EXPECT_FALSE(bench.recorder->recording());
    EXPECT_EQ(bench.stored, Trigger::key(0, KeyModifiers()));
    QKeyEvent again(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0, 0, "a");
    QApplication::sendEvent(field, &again);
    EXPECT_EQ(field->text(), "a");
}

TEST(HotkeyPause, HeldExactlyWhileARecorderRecords) {
    HotkeyPause& pause = HotkeyPause::shared();
    ASSERT_FALSE(pause.isPaused());
    QSignalSpy spy(&pause, &HotkeyPause::paused);
    {
        Bench first(kOptionSpace, kOptionSpace, false);
        Bench second(std::nullopt, Trigger::modifier(ModifierKey::rightControl), true);
        second.window.activateWindow();
        QApplication::setActiveWindow(&second.window);

        // Each way of ending a recording releases the hold.
        const std::vector<std::pair<const char*, std::function<void()>>> endings = {
            {"recorded key", [&] { first.tap(kSpace, 0); }}, {"backspace", [&] { first.tap(kBackSpace); }},
            {"escape", [&] { first.tap(kEscape); }},         {"second click", [&] { first.click(); }},
            {"hidden", [&] { first.recorder->hide(); }},
        };
        for (const auto& [name, end] : endings) {
            first.recorder->show();
            first.click();
            EXPECT_TRUE(first.recorder->recording()) << name;
            EXPECT_TRUE(pause.isPaused()) << name;
            end();
            EXPECT_FALSE(first.recorder->recording()) << name;
            EXPECT_FALSE(pause.isPaused()) << name;
        }
        first.recorder->show();

        // Starting a second recorder stops the first; one hold all along.
        first.click();
        second.click();
        EXPECT_FALSE(first.recorder->recording());
        EXPECT_TRUE(second.recorder->recording());
        EXPECT_EQ(pause.holds(), 1);
        EXPECT_TRUE(second.recorder->holdsPause());
    }
    // Destroying a recording recorder ends its hold.
    EXPECT_FALSE(pause.isPaused());
    EXPECT_EQ(spy.count() % 2, 0);
}

TEST(HotkeyPause, FakeGlobalKeysGoQuietWhilePaused) {
    FakeGlobalKeys keys;
    GlobalKeys::Refusal refusal;
    keys.setWatching(true);
    ASSERT_TRUE(keys.grab(49, KeyModifiers::option, refusal));
    keys.setPaused(true);
    EXPECT_FALSE(keys.press({49, KeyModifiers::option}));
    EXPECT_FALSE(keys.change({}));
    keys.setPaused(false);
    EXPECT_TRUE(keys.press({49, KeyModifiers::option}));
}

TEST(Switch, IsACheckBoxForAccessibilityAndShowsValuesQuietly) {
    Switch control(QStringLiteral("Paste result text"), true);
    QSignalSpy toggled(&control, &QAbstractButton::toggled);
    control.showValue(false);
    EXPECT_FALSE(control.isChecked());
    EXPECT_EQ(toggled.count(), 0);
    test::layOut(control);
    QTest::mouseClick(&control, Qt::LeftButton);
    EXPECT_TRUE(control.isChecked());
    EXPECT_EQ(toggled.count(), 1);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&control);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
    EXPECT_TRUE(accessible->state().checked);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Paste result text");
}

TEST(ShortcutRecorder, Pictures) {
    Bench set(kOptionSpace, kOptionSpace, false);
    test::savePicture(*set.recorder, "recorder-shortcut");
    Bench empty(std::nullopt, kOptionSpace, false);
    test::savePicture(*empty.recorder, "recorder-empty");
    empty.click();
    test::layOut(empty.window);
    test::savePicture(*empty.recorder, "recorder-recording");
    EXPECT_TRUE(empty.recorder->recording());
    empty.click();
}

}  // namespace
}  // namespace kessa
