#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <cmath>
#include <limits>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Shell/Application.h"
#include "Kessa/Shell/StatusItem.h"
#include "Kessa/Shell/UpdateController.h"
#include "Kessa/State/BuildInfo.h"
#include "KessaCore/Base/Log.h"
#include "app/AppTestSupport.h"
#include "app/Shell/ShellTestSupport.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

// One row per menu entry: the title, then " (off)" when disabled and " ✓" when checked; "—" is a
// separator.
QStringList rows(const QMenu& menu) {
    QStringList result;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            result << QStringLiteral("—");
            continue;
        }
        QString row = action->text();
        if (!action->isEnabled()) row += QStringLiteral(" (off)");
        if (action->isChecked()) row += QStringLiteral(" ✓");
        result << row;
    }
    return result;
}

QAction* item(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (action->text() == title) return action;
    }
    return nullptr;
}

Mode mode(const std::string& key, const std::string& name, const std::string& iconName = {}) {
    Mode result;
    result.key = key;
    result.name = name;
    result.iconName = iconName;
    return result;
}

const QString kVersion =
    QStringLiteral("Version ") +
    (BuildInfo::version().empty() ? QStringLiteral("dev") : QString::fromStdString(BuildInfo::version()));

class StatusItemTest : public ::testing::Test {
  protected:
    // What the handlers answer; each test sets what it needs before building the item.
    struct State {
        bool hasMeetings = false;
        bool recordingMeeting = false;
        Engines::Status engines = Engines::Status::ready();
        std::vector<Mode> modes;
        std::string activeKey;
        bool clickRecords = false;
        std::optional<std::string> inputUID;
        std::vector<AudioDevices::Input> inputs;
        UpdateController* updates = nullptr;
        std::string toggleKeys;
        std::optional<RecogniserInfo> recogniser;
    };

    StatusItem& build() {
        StatusItem::Handlers handlers;
        handlers.toggleRecording = [this] { calls << "toggleRecording"; };
        if (!state.toggleKeys.empty()) handlers.toggleShortcut = [this] { return state.toggleKeys; };
        handlers.selectMode = [this](const std::string& key) {
            calls << "selectMode " + QString::fromStdString(key);
        };
        handlers.selectInput = [this](const std::optional<std::string>& uid) {
            calls << "selectInput " + QString::fromStdString(uid.value_or("(default)"));
        };
        handlers.inputUID = [this] { return state.inputUID; };
        handlers.openHistory = [this] { calls << "openHistory"; };
        handlers.openSettings = [this] { calls << "openSettings"; };
        handlers.openWelcome = [this] { calls << "openWelcome"; };
        handlers.modes = [this] { return state.modes; };
        handlers.activeModeKey = [this] { return state.activeKey; };
        handlers.clickRecords = [this] { return state.clickRecords; };
        handlers.engineStatus = [this] { return state.engines; };
        handlers.installModels = [this] { calls << "installModels"; };
        handlers.recogniser = [this] { return state.recogniser; };
        handlers.hasMeetings = state.hasMeetings;
        handlers.recordingMeeting = [this] { return state.recordingMeeting; };
        handlers.toggleMeeting = [this] { calls << "toggleMeeting"; };
        handlers.showMeeting = [this] { calls << "showMeeting"; };
        handlers.openMeetings = [this] { calls << "openMeetings"; };
        handlers.updates = state.updates;
        handlers.quit = [this] { calls << "quit"; };
        status = std::make_unique<StatusItem>(
            handlers, [this] { return state.inputs; }, AppIdentity::production);
        return *status;
    }

    // The menu as the user sees it on opening.
    QStringList open() {
        status->menuNeedsUpdate();
        return rows(status->menu());
    }

    std::unique_ptr<UpdateController> updates(bool checking) {
        return test::unreachableUpdates(temp.path(), checking);
    }

    test::TempFolder temp;
    State state;
    QStringList calls;
    std::unique_ptr<StatusItem> status;
};

TEST_F(StatusItemTest, TheToggleItemShowsItsShortcutWithoutTakingIt) {
    state.toggleKeys = "Ctrl+Alt+Space";
    build();
    open();
    QAction* toggle = status->menu().actions().front();
    EXPECT_EQ(toggle->text(), QStringLiteral("Toggle Recording\tCtrl+Alt+Space"));
    EXPECT_TRUE(toggle->shortcut().isEmpty());
    status->menu().adjustSize();
    test::savePicture(status->menu(), QStringLiteral("tray-menu"));
    toggle->trigger();
    EXPECT_EQ(calls, QStringList{"toggleRecording"});
}

TEST_F(StatusItemTest, MenuFollowsTheHandlersState) {
    const QStringList head{"Toggle Recording", "History…", "Settings…", "—"};
    const QStringList tail{kVersion + " (off)", "Welcome to Kessa…", "Quit Kessa"};
    struct Case {
        const char* name;
        std::function<void(State&)> set;
        QStringList middle;  // between the head and the tail
    };
    const std::vector<Case> cases{
        {"plain: no meetings, engines ready, no modes", [](State&) {}, {"System default microphone", "—"}},
        {"meetings, none recorded",
         [](State& s) { s.hasMeetings = true; },
         {"Record a Meeting…", "Meetings…", "—", "System default microphone", "—"}},
        {"a meeting being recorded",
         [](State& s) {
             s.hasMeetings = true;
             s.recordingMeeting = true;
         },
         {"Stop Recording the Meeting", "Show the Meeting", "Meetings…", "—", "System default microphone",
          "—"}},
        {"recording reported without a meeting recorder",
         [](State& s) { s.recordingMeeting = true; },
         {"System default microphone", "—"}},
        {"installing",
         [](State& s) { s.engines = Engines::Status::installing("Speech model", 0.426); },
         {"System default microphone", "—", "Installing speech model: 42% (off)", "—"}},
        {"installation failed",
         [](State& s) { s.engines = Engines::Status::failed("The download broke off."); },
         {"System default microphone", "—", "The download broke off. Retry install…", "—"}},
        {"models missing",
         [](State& s) { s.engines = Engines::Status::missing(); },
         {"System default microphone", "—", "Install Models…", "—"}},
        {"models loading",
         [](State& s) { s.engines = Engines::Status::loading(); },
         {"System default microphone", "—", "Loading models… (off)", "—"}},
        {"modes, the active one second",
         [](State& s) {
             s.modes = {mode("plain", "Plain"), mode("email", "Email", "envelope")};
             s.activeKey = "email";
         },
         {"System default microphone", "Email", "—"}},
        {"an active key that names no mode",
         [](State& s) {
             s.modes = {mode("plain", "Plain"), mode("email", "Email")};
             s.activeKey = "gone";
         },
         {"System default microphone", "Plain", "—"}},
        {"a saved microphone that is connected",
         [](State& s) {
             s.inputs = {{1, "desk", "Desk Mic"}, {2, "usb", "USB Headset"}};
             s.inputUID = "usb";
         },
         {"USB Headset", "—"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state = State();
        c.set(state);
        build();
        EXPECT_EQ(open(), head + c.middle + tail);
    }
}

TEST_F(StatusItemTest, UpdateItemIsAbsentDisabledOrEnabled) {
    build();
    EXPECT_FALSE(open().contains("Check for Updates…")) << "no update controller";

    auto off = updates(false);
    state.updates = off.get();
    build();
    EXPECT_FALSE(open().contains("Check for Updates…")) << "checking off for this build";

    auto on = updates(true);
    state.updates = on.get();
    build();
    QStringList menu = open();
    EXPECT_EQ(menu.mid(menu.indexOf(kVersion + " (off)"), 2),
              (QStringList{kVersion + " (off)", "Check for Updates…"}))
        << menu.join(" | ").toStdString();
    QAction* check = item(status->menu(), "Check for Updates…");
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->isEnabled());

    check->trigger();
    EXPECT_FALSE(on->canCheck());
    EXPECT_FALSE(check->isEnabled()) << "a check that starts while the menu is open disables the item";
    EXPECT_TRUE(rows(status->menu()).contains("Check for Updates… (off)"));
    status->menuNeedsUpdate();
    EXPECT_FALSE(item(status->menu(), "Check for Updates…")->isEnabled()) << "rebuilt during the check";
    ASSERT_TRUE(test::waitUntil([&] { return on->canCheck(); }));
    EXPECT_TRUE(item(status->menu(), "Check for Updates…")->isEnabled());
}

TEST_F(StatusItemTest, SubmenusCarryChoicesAndCheckMarks) {
    state.modes = {mode("plain", "Plain"), mode("email", "Email"), mode("notes", "Notes")};
    state.activeKey = "unknown";
    state.inputs = {{1, "desk", "Desk Mic"}, {2, "usb", "USB Headset"}};
    state.inputUID = "unplugged";
    build();
    open();

    QMenu* microphones = item(status->menu(), "Disconnected microphone")->menu();
    ASSERT_TRUE(microphones);
    EXPECT_EQ(rows(*microphones), (QStringList{"Use system default", "—", "Desk Mic", "USB Headset",
                                               "Disconnected microphone ✓"}));
    QMenu* modes = item(status->menu(), "Plain")->menu();
    ASSERT_TRUE(modes);
    EXPECT_EQ(rows(*modes), (QStringList{"Plain ✓", "Email", "Notes"}));

    item(*microphones, "Use system default")->trigger();
    item(*microphones, "USB Headset")->trigger();
    item(*microphones, "Disconnected microphone")->trigger();
    item(*modes, "Notes")->trigger();
    EXPECT_EQ(calls, (QStringList{"selectInput (default)", "selectInput usb", "selectInput unplugged",
                                  "selectMode notes"}));

    state.inputUID.reset();
    state.activeKey = "email";
    open();
    EXPECT_EQ(rows(*item(status->menu(), "System default microphone")->menu()),
              (QStringList{"Use system default ✓", "—", "Desk Mic", "USB Headset"}))
        << "the menu is rebuilt from the live state on every opening";
    EXPECT_EQ(rows(*item(status->menu(), "Email")->menu()), (QStringList{"Plain", "Email ✓", "Notes"}));
}

TEST_F(StatusItemTest, ItemsCallTheirHandlers) {
    state.hasMeetings = true;
    state.recordingMeeting = true;
    state.engines = Engines::Status::failed("Disk full.");
    build();
    open();
    for (const char* title :
         {"Toggle Recording", "History…", "Settings…", "Stop Recording the Meeting", "Show the Meeting",
          "Meetings…", "Disk full. Retry install…", "Welcome to Kessa…", "Quit Kessa"})
        item(status->menu(), title)->trigger();
    EXPECT_EQ(calls, (QStringList{"toggleRecording", "openHistory", "openSettings", "toggleMeeting",
                                  "showMeeting", "openMeetings", "installModels", "openWelcome", "quit"}));
    EXPECT_EQ(item(status->menu(), "Settings…")->shortcut(), QKeySequence("Ctrl+,"));
    EXPECT_EQ(item(status->menu(), "Quit Kessa")->shortcut(), QKeySequence("Ctrl+Q"));

    // Installing and loading offer nothing to click.
    state.engines = Engines::Status::installing("Speech model", 0.5);
    calls.clear();
    open();
    item(status->menu(), "Installing speech model: 50%")->trigger();
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(StatusItemTest, ModelsTitleTruncatesAndMendsFractions) {
    struct Case {
        double fraction;
        const char* title;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (const Case& c : std::vector<Case>{{0.426, "Installing speech model: 42%"},
                                           {0.999, "Installing speech model: 99%"},
                                           {0, "Installing speech model: 0%"},
                                           {1, "Installing speech model: 100%"},
                                           {nan, "Installing speech model: 0%"},
                                           {-0.3, "Installing speech model: 0%"},
                                           {-infinity, "Installing speech model: 0%"},
                                           {7.5, "Installing speech model: 100%"},
                                           {infinity, "Installing speech model: 100%"}}) {
        EXPECT_EQ(StatusItem::title(Engines::Status::installing("Speech Model", c.fraction)), c.title)
            << c.fraction;
    }
    EXPECT_EQ(StatusItem::title(Engines::Status::installing("Über-Modell", 0.1)),
              "Installing über-modell: 10%");
}

// A long failure is wrapped onto greyed lines, every word of it kept, with the offer alone on the last
// line; only the offer acts.
TEST_F(StatusItemTest, ALongFailureIsWrappedWholeAndKeepsItsOffer) {
    const std::string message =
        "Install failed: The model hub at https://huggingface.co could not be reached: Couldn't resolve host "
        "name (check the network connection or the proxy settings and try again later).";
    state.engines = Engines::Status::failed(message);
    build();
    open();
    const QList<QAction*> actions = status->menu().actions();
    qsizetype first = -1, offer = -1;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (first < 0 && actions[i]->text().startsWith("Install failed:")) first = i;
        if (actions[i]->text() == "Retry install…") offer = i;
    }
    ASSERT_GE(first, 0);
    ASSERT_GT(offer, first + 1) << "more than one line";
    const QFontMetrics metrics = status->menu().fontMetrics();
    QStringList said;
    for (qsizetype i = first; i < offer; ++i) {
        EXPECT_FALSE(actions[i]->isEnabled()) << actions[i]->text().toStdString();
        EXPECT_LE(metrics.horizontalAdvance(actions[i]->text()), StatusItem::kMenuTextWidth);
        said << actions[i]->text();
    }
    EXPECT_EQ(said.join(' ').toStdString(), message) << "nothing cut, nothing doubled";
    EXPECT_TRUE(actions[offer]->isEnabled());
    actions[offer]->trigger();
    EXPECT_EQ(calls, QStringList{"installModels"});
    EXPECT_LT(status->menu().sizeHint().width(), StatusItem::kMenuTextWidth + 160);

    // A neural model that did not load while PocketSphinx serves: told, with the install that replaces it.
    calls.clear();
    state.engines = Engines::Status::ready();
    state.recogniser =
        RecogniserInfo{"PocketSphinx", false, false, {}, "The speech model could not be loaded: x.", true};
    build();
    open();
    QStringList told;
    QAction* install = nullptr;
    for (QAction* action : status->menu().actions()) {
        if (action->text() == "Install Models…")
            install = action;
        else if (!install && !action->isSeparator() && !action->isEnabled())
            told << action->text();
    }
    ASSERT_NE(install, nullptr);
    EXPECT_TRUE(install->isEnabled());
    EXPECT_EQ(told.join(' ').toStdString(), kNeuralLoadFailedText);
    install->trigger();
    EXPECT_EQ(calls, QStringList{"installModels"});
    state.recogniser->failure.clear();
    build();
    open();
    for (QAction* action : status->menu().actions()) EXPECT_NE(action->text(), "Install Models…");

    // A short one stays on one line with its offer; a word wider than a line gets a line of its own.
    EXPECT_EQ(StatusItem::menuLines("Disk full.", "Retry install…", metrics),
              QStringList{"Disk full. Retry install…"});
    const QString wide(200, QLatin1Char('w'));
    EXPECT_EQ(StatusItem::menuLines("Failed: " + wide + " end.", "Retry install…", metrics),
              (QStringList{"Failed:", wide, "end.", "Retry install…"}));
}

TEST_F(StatusItemTest, ClicksRecordOrOpenTheMenu) {
    build();
    state.clickRecords = true;
    status->clicked(QSystemTrayIcon::Trigger);
    EXPECT_EQ(calls, QStringList{"toggleRecording"});
    EXPECT_FALSE(status->menu().isVisible());

    // The context click is the tray's own: it opens the menu without us.
    status->clicked(QSystemTrayIcon::Context);
    status->clicked(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(calls, QStringList{"toggleRecording"});

    state.clickRecords = false;
    status->clicked(QSystemTrayIcon::Trigger);
    EXPECT_EQ(calls, QStringList{"toggleRecording"});
    EXPECT_TRUE(status->menu().isVisible());
    EXPECT_TRUE(rows(status->menu()).contains("Toggle Recording")) << "opening rebuilt the menu";
    status->menu().hide();
}

TEST_F(StatusItemTest, NoTrayHostLogsOneLineAndShowsNothing) {
    QStringList lines;
    setLogSink([&](const std::string& line) { lines << QString::fromStdString(line); });
    build();
    setLogSink({});
    EXPECT_FALSE(status->isShown()) << "the offscreen platform has no tray";
    EXPECT_EQ(lines, QStringList{"No system tray found yet; the tray icon shows once one appears."});
}

TEST_F(StatusItemTest, DotIsPaintedInTheLowerRightCornerInTheStateColour) {
    build();
    using Status = StatusItem::Status;
    for (const int side : {22, 44}) {
        const int s = side / 22;
        status->show(Status::hidden);
        const QImage bare = status->iconImage(side);
        EXPECT_GT(test::inkedColumns(bare).length(), 0) << "the waveform is drawn";
        for (const Status state : {Status::loading, Status::recording, Status::processing, Status::done}) {
            status->show(state);
            const QImage image = status->iconImage(side);
            const QColor centre = image.pixelColor(18 * s, 17 * s);
            const QColor expected = *StatusItem::color(state);
            EXPECT_NEAR(centre.redF(), expected.redF(), 0.01) << side;
            EXPECT_NEAR(centre.greenF(), expected.greenF(), 0.01) << side;
            EXPECT_NEAR(centre.blueF(), expected.blueF(), 0.01) << side;
            EXPECT_EQ(centre.alpha(), 255);
            // Outside the dot's 6-point box (x 15…21, 14…20 from the top) nothing changes.
            for (const QPoint outside :
                 {QPoint(13 * s, 17 * s), QPoint(18 * s, 12 * s), QPoint(18 * s, 21 * s)})
                EXPECT_EQ(image.pixel(outside), bare.pixel(outside))
                    << side << " " << outside.x() << "," << outside.y();
        }
        status->show(Status::hidden);
        EXPECT_EQ(status->iconImage(side), bare);
    }
}

TEST_F(StatusItemTest, MeetingIconAndAccessibilityText) {
    build();
    const QImage waveform = status->iconImage(22);
    EXPECT_EQ(status->accessibilityText(), "Kessa");
    status->showMeeting(true);
    EXPECT_TRUE(status->showsMeeting());
    EXPECT_EQ(status->accessibilityText(), "Kessa, recording a meeting");
    EXPECT_NE(status->iconImage(22), waveform);
    EXPECT_GT(test::inkedColumns(status->iconImage(22)).length(), 0);
    // A record mark, not a disc: red in the middle, the ink's ring around it, clear in between.
    for (const int side : {22, 44}) {
        const int s = side / 22;
        const QImage mark = status->iconImage(side);
        const QColor red = *StatusItem::color(StatusItem::Status::recording);
        const QColor middle = mark.pixelColor(11 * s, 11 * s);
        EXPECT_NEAR(middle.redF(), red.redF(), 0.02) << side;
        EXPECT_NEAR(middle.greenF(), red.greenF(), 0.02) << side;
        EXPECT_LT(mark.pixelColor(11 * s + 5 * s, 11 * s).alpha(), 40)
            << side << ": the ring and the disc merge";
        const QColor ring = mark.pixelColor(11 * s + 8 * s, 11 * s);
        EXPECT_GT(ring.alpha(), 150) << side;
        EXPECT_GT(ring.lightnessF(), 0.7) << side << ": the ring is drawn in the white ink";
        EXPECT_EQ(mark.pixelColor(1, 1).alpha(), 0) << side;
    }
    status->showMeeting(false);
    EXPECT_EQ(status->iconImage(22), waveform);
}

// In the design's style a disabled item ("Version dev", a failure line) reads dimmer than an enabled one.
TEST_F(StatusItemTest, DisabledItemsAreDrawnDimmerThanEnabledOnes) {
    applyDesign();
    build();
    QMenu menu;
    menu.addAction("Retry install…");
    menu.addAction("Version dev")->setEnabled(false);
    menu.show();
    test::settle(50);
    const QImage picture = menu.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The brightest pixels of a row are its letters on the dark ground.
    const auto brightest = [&](const QAction* action) {
        const QRect row = menu.actionGeometry(const_cast<QAction*>(action)).intersected(picture.rect());
        int most = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x) most = std::max(most, qGray(picture.pixel(x, y)));
        return most;
    };
    const int enabled = brightest(menu.actions()[0]);
    const int disabled = brightest(menu.actions()[1]);
    test::savePicture(menu, "tray-menu-disabled-item");
    EXPECT_GT(enabled, 180) << "the enabled item is not drawn";
    EXPECT_GT(disabled, 40) << "the disabled item is not drawn at all";
    EXPECT_LT(disabled, enabled - 60)
        << "the disabled item is not dimmer: " << disabled << " against " << enabled;
}

// The icon's colour follows the tray behind it: its most common colour, not the icons beside ours.
TEST(StatusItemInkTest, TheIconIsDarkOnALightTrayAndWhiteOnADarkOne) {
    const auto tray = [](QColor ground, QColor icons) {
        QImage image(120, 24, QImage::Format_RGB32);
        image.fill(ground);
        QPainter painter(&image);
        painter.fillRect(QRect(4, 4, 16, 16), icons);
        painter.fillRect(QRect(28, 4, 16, 16), icons);
        return image;
    };
    const QColor white = Theme::Ink::primary();
    const QColor dark = Design::onWhite();
    struct Case {
        const char* what;
        QImage background;
        QColor ink;
    } cases[] = {
        {"a light grey tray with dark icons", tray(QColor(0xed, 0xed, 0xed), Qt::black), dark},
        {"a white tray", tray(Qt::white, QColor(0x30, 0x30, 0x30)), dark},
        {"a dark tray with white icons", tray(QColor(0x20, 0x22, 0x28), Qt::white), white},
        {"a mid-blue panel", tray(QColor(0x2a, 0x4d, 0x8f), Qt::white), white},
        {"no picture of the tray", QImage(), white},
    };
    for (const Case& c : cases) EXPECT_EQ(StatusItem::inkOn(c.background), c.ink) << c.what;
}

TEST_F(StatusItemTest, DoneHidesAfterTwoSecondsUnlessAnotherStateCame) {
    using Status = StatusItem::Status;
    build();
    QElapsedTimer timer;
    timer.start();
    status->show(Status::done);
    ASSERT_TRUE(test::waitUntil([&] { return status->status() == Status::hidden; }, 5000));
    EXPECT_GE(timer.elapsed(), 1990);

    status->show(Status::done);
    test::settle(300);
    status->show(Status::recording);
    test::settle(2200);
    EXPECT_EQ(status->status(), Status::recording) << "the earlier reset must not hide the red dot";

    status->show(Status::done);
    status->show(Status::hidden);
    status->show(Status::loading);
    test::settle(2200);
    EXPECT_EQ(status->status(), Status::loading) << "hidden cancels the pending reset";
}

}  // namespace
}  // namespace kessa
