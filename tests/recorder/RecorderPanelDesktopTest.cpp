#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Kessa/Dictation/ModeSwitcher.h"
#include "Kessa/Platform/FakeReducedMotion.h"
#include "Kessa/Platform/FrontWindow.h"
#include "Kessa/Recorder/ClassicRecorder.h"
#include "Kessa/Recorder/KeyChipButton.h"
#include "Kessa/Recorder/ModeSwitcherPanel.h"
#include "Kessa/Recorder/ModeSwitcherView.h"
#include "Kessa/Recorder/OverlayPanels.h"
#include "Kessa/Recorder/RecorderPanel.h"
#include "Kessa/Recorder/RecorderView.h"
#include "platform/PasteTargetProcess.h"
#include "support/XTestKeys.h"

// Last: Xlib's macros would spoil the Qt headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace kessa {
namespace {

using Phase = RecorderState::Phase;
using test::PasteTargetProcess;

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// The test's own connection, as another client of the server sees things.
std::unique_ptr<Display, DisplayCloser> connect() {
    return std::unique_ptr<Display, DisplayCloser>(XOpenDisplay(nullptr));
}

unsigned long inputFocus(Display* x) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    return focus;
}

void clickAt(Display* x, QPoint global) {
    XTestFakeMotionEvent(x, -1, global.x(), global.y(), CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
}

// The names in the window's _NET_WM_STATE.
std::vector<std::string> windowStates(Display* x, unsigned long window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<std::string> names;
    XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_STATE", False), 0, 64, False, AnyPropertyType,
                       &type, &format, &count, &after, &data);
    if (data == nullptr) return names;
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
        char* name = XGetAtomName(x, atoms[i]);
        names.emplace_back(name);
        XFree(name);
    }
    XFree(data);
    return names;
}

// On every workspace: the window manager says so with the sticky state or the all-desktops number.
bool onEveryDesktop(Display* x, unsigned long window) {
    const auto states = windowStates(x, window);
    if (std::find(states.begin(), states.end(), "_NET_WM_STATE_STICKY") != states.end()) return true;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_DESKTOP", False), 0, 1, False, XA_CARDINAL, &type,
                       &format, &count, &after, &data);
    if (data == nullptr) return false;
    const bool all =
        count == 1 && (*reinterpret_cast<const unsigned long*>(data) & 0xFFFFFFFFul) == 0xFFFFFFFFul;
    XFree(data);
    return all;
}

// The client windows bottom first, as the window manager stacks them.
std::vector<unsigned long> stacking(Display* x) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> order;
    XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_CLIENT_LIST_STACKING", False), 0, 1024,
                       False, XA_WINDOW, &type, &format, &count, &after, &data);
    if (data == nullptr) return order;
    const auto* windows = reinterpret_cast<const Window*>(data);
    order.assign(windows, windows + count);
    XFree(data);
    return order;
}

// Whether `upper` is stacked above `lower`; false while either is not listed.
bool stackedAbove(Display* x, unsigned long upper, unsigned long lower) {
    const auto order = stacking(x);
    const auto top = std::find(order.begin(), order.end(), upper);
    const auto bottom = std::find(order.begin(), order.end(), lower);
    return top != order.end() && bottom != order.end() && top > bottom;
}

bool waitFor(const std::function<bool()>& condition, int ms = 5000) {
    return QTest::qWaitFor(condition, ms);
}

class RecorderPanelDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        target = std::make_unique<PasteTargetProcess>();
        display = connect();
        ASSERT_NE(display, nullptr);
    }
    RecorderPanel& panel() {
        if (!panel_) panel_ = std::make_unique<RecorderPanel>(state, actions, motion);
        return *panel_;
    }
    // Waits for the queued update and the slide to end.
    void settle() { QTest::qWait(400); }

    std::unique_ptr<PasteTargetProcess> target;
    std::unique_ptr<Display, DisplayCloser> display;
    RecorderState state;
    std::vector<std::string> calls;
    RecorderActions actions{.stop = [this] { calls.push_back("stop"); }};
    FakeReducedMotion motion;
    std::unique_ptr<RecorderPanel> panel_;
};

TEST_F(RecorderPanelDesktopTest, ShownItLeavesTheFocusOnTheFieldAndAClickReachesStop) {
    const unsigned long focusBefore = inputFocus(display.get());
    state.setPhase(Phase::recording());
    panel();
    ASSERT_TRUE(waitFor([&] { return panel().window().isVisible(); }));
    settle();

    // The front window and the input focus are still the target's.
    EXPECT_EQ(makeX11FrontWindow()->front()->pid, target->pid());
    EXPECT_EQ(inputFocus(display.get()), focusBefore);
    EXPECT_FALSE(panel().window().isActiveWindow());

    ClassicRecorder* card = panel().host().classic();
    ASSERT_NE(card, nullptr);
    KeyChipButton* stop = card->phaseButtons().front();
    ASSERT_EQ(stop->text(), QStringLiteral("Stop"));
    clickAt(display.get(), stop->mapToGlobal(stop->rect().center()));
    ASSERT_TRUE(waitFor([&] { return !calls.empty(); }));
    EXPECT_EQ(calls, std::vector<std::string>{"stop"});
    EXPECT_EQ(inputFocus(display.get()), focusBefore);

    // Typing still lands in the target's field.
    const KeyCode a = XKeysymToKeycode(display.get(), XK_a);
    ASSERT_TRUE(test::sendKey(a, true));
    ASSERT_TRUE(test::sendKey(a, false));
    EXPECT_TRUE(target->waitForText(QStringLiteral("a"), 5000)) << target->text().toStdString();
}

TEST_F(RecorderPanelDesktopTest, ItSitsCentredWithItsTop6UnderTheWorkArea) {
    state.setPhase(Phase::processing());
    panel();
    ASSERT_TRUE(waitFor([&] { return panel().window().isVisible(); }));
    settle();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect frame = panel().window().frameGeometry();
    EXPECT_EQ(frame.width(), ClassicRecorder::kWidth);
    EXPECT_EQ(frame.top(), screen->availableGeometry().top() + 6);
    EXPECT_LE(std::abs(frame.center().x() - screen->geometry().center().x()), 1);
    EXPECT_EQ(frame, panel().targetFrame());

    // Seen from another client: the window is where Qt says it is.
    Window child = None;
    int x = 0;
    int y = 0;
    XTranslateCoordinates(display.get(), static_cast<Window>(panel().window().winId()),
                          DefaultRootWindow(display.get()), 0, 0, &x, &y, &child);
    EXPECT_EQ(QPoint(x, y), frame.topLeft());

    // On every workspace, out of the taskbar and the pager, above the others.
    const auto states = windowStates(display.get(), panel().window().winId());
    EXPECT_TRUE(onEveryDesktop(display.get(), panel().window().winId()));
    for (const char* expected :
         {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"}) {
        EXPECT_NE(std::find(states.begin(), states.end(), expected), states.end())
            << expected << " in " << ::testing::PrintToString(states);
    }

    // Shown again after a hide, it keeps those marks.
    state.setPhase(Phase::idle());
    ASSERT_TRUE(waitFor([&] { return !panel().window().isVisible(); }));
    state.setPhase(Phase::recording());
    ASSERT_TRUE(waitFor([&] { return panel().window().isVisible(); }));
    settle();
    EXPECT_TRUE(onEveryDesktop(display.get(), panel().window().winId()));
    const auto again = windowStates(display.get(), panel().window().winId());
    EXPECT_NE(std::find(again.begin(), again.end(), "_NET_WM_STATE_SKIP_TASKBAR"), again.end());
}

TEST_F(RecorderPanelDesktopTest, TheFullCardLeftOpenWhileIdleLetsTheProgramsOwnWindowsOverIt) {
    state.setStyle(RecorderStyle::mini);
    state.setExpanded(true);
    panel();
    ASSERT_TRUE(waitFor([&] { return panel().window().isVisible(); }));
    settle();
    EXPECT_FALSE(panel().floats());
    const unsigned long card = panel().window().winId();
    auto above = [&] {
        const auto states = windowStates(display.get(), card);
        return std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE") != states.end();
    };
    EXPECT_TRUE(waitFor([&] { return !above(); }))
        << ::testing::PrintToString(windowStates(display.get(), card));

    // A window of the program's own over the card's place, as a meeting window's header is.
    QWidget own;
    own.setWindowTitle("Meeting");
    own.setGeometry(panel().window().frameGeometry().adjusted(-60, 10, 60, 200));
    own.show();
    ASSERT_TRUE(waitFor([&] { return own.isVisible() && !stacking(display.get()).empty(); }));
    QTest::qWait(300);
    // The user clicks the window where the card does not cover it, and the window manager raises it.
    clickAt(display.get(), own.frameGeometry().center() + QPoint(0, 120));
    EXPECT_TRUE(waitFor([&] { return stackedAbove(display.get(), own.winId(), card); }))
        << "the idle card stays over the program's window";

    // Dictating, the card floats over every window again.
    state.setPhase(Phase::recording());
    EXPECT_TRUE(waitFor([&] { return panel().floats(); }));
    EXPECT_TRUE(waitFor([&] { return stackedAbove(display.get(), card, own.winId()); }))
        << "the recording card is under a window";
    EXPECT_TRUE(waitFor(above));
    clickAt(display.get(), own.frameGeometry().center() + QPoint(0, 120));
    QTest::qWait(300);
    EXPECT_TRUE(stackedAbove(display.get(), card, own.winId()))
        << "a raised window covers the recording card";
}

TEST_F(RecorderPanelDesktopTest, EachStyleIsOnScreenWhenItShouldBe) {
    struct Case {
        const char* name;
        RecorderStyle style;
        Phase phase;
        bool visible;
    };
    const Phase pasted = Phase::showing({"Hello", true, std::nullopt, false});
    const Phase unpasted = Phase::showing({"Hello", false, std::nullopt, false});
    const std::vector<Case> cases{
        {"classic idle", RecorderStyle::classic, Phase::idle(), false},
        {"classic recording", RecorderStyle::classic, Phase::recording(), true},
        {"mini idle", RecorderStyle::mini, Phase::idle(), true},
        {"none recording", RecorderStyle::none, Phase::recording(), false},
        {"none pasted", RecorderStyle::none, pasted, false},
        {"none unpasted", RecorderStyle::none, unpasted, true},
        {"none idle", RecorderStyle::none, Phase::idle(), false},
    };
    panel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.setStyle(c.style);
        state.setPhase(c.phase);
        settle();
        EXPECT_EQ(panel().window().isVisible(), c.visible);
        EXPECT_EQ(panel().wantsVisible(), c.visible);
    }
    // The pill casts no shadow; a card brought in by a result that needs attention does.
    state.setStyle(RecorderStyle::mini);
    state.setPhase(Phase::idle());
    settle();
    EXPECT_FALSE(panel().castsShadow());
    EXPECT_EQ(panel().window().size(), RecorderView::kMiniFrame);
    state.setPhase(unpasted);
    settle();
    EXPECT_TRUE(panel().castsShadow());
    EXPECT_EQ(panel().window().width(), ClassicRecorder::kWidth);
}

TEST_F(RecorderPanelDesktopTest, AShowWithinTheFadeOutKeepsItOnScreen) {
    state.setPhase(Phase::recording());
    panel();
    ASSERT_TRUE(waitFor([&] { return panel().window().isVisible(); }));
    settle();
    state.setPhase(Phase::idle());
    QTest::qWait(50);
    state.setPhase(Phase::recording());
    QTest::qWait(500);
    EXPECT_TRUE(panel().window().isVisible());

    // Left alone, the fade-out ends with the window off the screen.
    state.setPhase(Phase::idle());
    EXPECT_TRUE(waitFor([&] { return !panel().window().isVisible(); }, 2000));
}

TEST_F(RecorderPanelDesktopTest, UnderReduceMotionItIsShownAtOnceInItsPlace) {
    motion.reduced = true;
    panel();
    state.setPhase(Phase::recording());
    QApplication::processEvents();
    ASSERT_TRUE(panel().window().isVisible());
    EXPECT_EQ(panel().window().pos(), panel().targetFrame().topLeft());
    EXPECT_GT(motion.reads, 0);

    state.setPhase(Phase::idle());
    QApplication::processEvents();
    EXPECT_FALSE(panel().window().isVisible());

    // With motion it starts 8 above its place and slides down.
    motion.reduced = false;
    state.setPhase(Phase::recording());
    QApplication::processEvents();
    EXPECT_EQ(panel().window().pos(),
              panel().targetFrame().topLeft() - QPoint(0, RecorderPanel::kEntryOffset));
    EXPECT_TRUE(waitFor([&] { return panel().window().pos() == panel().targetFrame().topLeft(); }, 2000));
}

TEST_F(RecorderPanelDesktopTest, TheModeSwitcherFloatsAtTheTopWithoutTakingTheFocus) {
    const unsigned long focusBefore = inputFocus(display.get());
    std::vector<Mode> modes(3);
    for (int i = 0; i < 3; ++i) {
        modes[static_cast<std::size_t>(i)].key = "mode-" + std::to_string(i);
        modes[static_cast<std::size_t>(i)].name = "Mode " + std::to_string(i + 1);
    }
    ModeSwitcher switcher;
    switcher.makePanel = overlayPanels().switcher;
    std::vector<std::string> picked;
    switcher.onPick = [&](const Mode& mode) { picked.push_back(mode.key); };
    switcher.open(modes, "mode-0", false);
    auto* switcherPanel = static_cast<ModeSwitcherPanel*>(switcher.panel());
    ASSERT_NE(switcherPanel, nullptr);
    ASSERT_TRUE(waitFor([&] { return switcherPanel->isVisible(); }));
    settle();
    EXPECT_EQ(inputFocus(display.get()), focusBefore);
    EXPECT_EQ(switcherPanel->frameGeometry().top(),
              QGuiApplication::primaryScreen()->availableGeometry().top() + 6);
    EXPECT_TRUE(onEveryDesktop(display.get(), switcherPanel->winId()));

    QWidget* row = switcherPanel->view()->rows()[1];
    clickAt(display.get(), row->mapToGlobal(row->rect().center()));
    ASSERT_TRUE(waitFor([&] { return !picked.empty(); }));
    EXPECT_EQ(picked, std::vector<std::string>{"mode-1"});
    EXPECT_TRUE(waitFor([&] { return !switcherPanel->isVisible(); }));
    EXPECT_EQ(inputFocus(display.get()), focusBefore);
}

}  // namespace
}  // namespace kessa
