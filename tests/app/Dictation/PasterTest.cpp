// The paster's steps against fake desktop services: what is written, sent and restored, and when.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <functional>

#include "Kessa/Dictation/Paster.h"
#include "Kessa/Platform/FakeDesktop.h"
#include "KessaCore/Base/Log.h"

namespace kessa {
namespace {

using Result = Paster::Result;

const Clipboard::Snapshot kOld{{"text/plain", "OLD CLIP"}, {"text/html", "<i>OLD</i>"}};

class PasterTest : public ::testing::Test {
  protected:
    PasterTest() {
        clipboard.content = kOld;
        front.app = FrontApplication{4242, "kessa-paste-target", "Target", 77};
        window = tree.add(-1, {{AccessibleAttribute::role, "frame"}});
        field = tree.add(window, {{AccessibleAttribute::role, "text"}});
        tree.setFocus(4242, field, window);
        destination = *Destination::front(front);
        destination.resolveFocus(tree);
        settings.clipboardRestoreDelay = 0.3;
    }

    Paster::Services services() {
        return {clipboard, keys, front, tree, [this] { ++ownWrites; }, vKeyCode};
    }

    // Delivers and waits for the result; the elapsed time goes to `took`.
    std::optional<Result> deliver(bool paste = true, int waitMs = 4000) {
        std::optional<Result> result;
        QElapsedTimer clock;
        clock.start();
        Paster::deliver("dictated words", destination, paste, settings, services(),
                        [&](Result r) { result = r; });
        static_cast<void>(QTest::qWaitFor([&] { return result.has_value(); }, waitMs));
        took = clock.elapsed();
        return result;
    }

    FakeClipboard clipboard;
    FakeSyntheticKeys keys;
    FakeFrontWindow front;
    FakeAccessibility tree;
    int window = 0, field = 0;
    Destination destination;
    Settings settings;
    int ownWrites = 0;
    std::optional<int> vKeyCode;
    qint64 took = 0;
};

const Clipboard::Snapshot kDictated{{"text/plain", "dictated words"}};

TEST_F(PasterTest, CopyOnlyLeavesExactlyTheTextAndNotesTheWrite) {
    EXPECT_EQ(deliver(false), Result::copied);
    EXPECT_EQ(clipboard.content, kDictated);
    EXPECT_EQ(ownWrites, 1);
    EXPECT_TRUE(keys.sent.empty());
    QTest::qWait(400);
    EXPECT_EQ(clipboard.content, kDictated);
}

TEST_F(PasterTest, FocusThatMovedWritesNothing) {
    const FrontApplication started = *front.app;
    const long before = clipboard.changeCount();
    const std::pair<std::function<void()>, std::string> moves[] = {
        {[&] { front.app->pid = 99; }, "another application is in front"},
        {[&] { front.app->window = 78; }, "another window of the application is in front"},
        {[&] { tree.setFocus(4242, tree.add(window), window); }, "another field has the focus"},
        {[&] { front.app.reset(); }, "no window is in front"},
        // Nothing was ever resolved, not even the window in front.
        {[&] { destination.element.reset(), destination.window.reset(), destination.frontWindowID = 0; },
         "the focused field was never found"},
    };
    std::vector<std::string> logged;
    setLogSink([&](const std::string& line) { logged.push_back(line); });
    for (const auto& [move, reason] : moves) {
        front.app = started;
        tree.setFocus(4242, field, window);
        destination = *Destination::front(front);
        destination.resolveFocus(tree);
        move();
        logged.clear();
        EXPECT_EQ(deliver(), Result::notPasted) << reason;
        // Every dictation that is not pasted says why in the log.
        EXPECT_EQ(logged, std::vector<std::string>{"A dictation was not pasted: " + reason + "."});
    }
    setLogSink({});
    EXPECT_EQ(clipboard.changeCount(), before);
    EXPECT_EQ(clipboard.content, kOld);
    EXPECT_TRUE(keys.sent.empty());
}

TEST_F(PasterTest, TheWindowInFrontDecidesWhatTheTreeCannotTell) {
    settings.clipboard = ClipboardBehavior::replace;
    struct Case {
        const char* what;
        bool elementKnown;  // the focused element was found at the start
        bool treeAnswers;   // the tree answers at delivery
        std::optional<std::string> bundleID;
        bool terminal;
    } cases[] = {
        {"a field that does not answer in time", true, false, "kessa-paste-target", false},
        {"a window the tree never knew", false, false, "kessa-paste-target", false},
        {"a terminal without accessibility", false, false, "xterm", true},
    };
    for (const Case& c : cases) {
        destination = *Destination::front(front);
        destination.resolveFocus(tree);
        destination.bundleID = c.bundleID;
        if (!c.elementKnown) destination.element.reset(), destination.window.reset();
        tree.focusUnknown = !c.treeAnswers;
        keys.sent.clear();
        EXPECT_EQ(deliver(), Result::pasted) << c.what;
        ASSERT_EQ(keys.sent.size(), 1u) << c.what;
        EXPECT_EQ(keys.sent[0].terminal, c.terminal) << c.what;
    }
    // A terminal known only by its window class still gets its keystroke.
    destination.bundleID = "com.example.unknown";
    destination.windowClass = "urxvt";
    keys.sent.clear();
    EXPECT_EQ(deliver(), Result::pasted);
    ASSERT_EQ(keys.sent.size(), 1u);
    EXPECT_TRUE(keys.sent[0].terminal);
}

TEST_F(PasterTest, OwnProcessIsNeverPastedInto) {
    front.app->pid = static_cast<int32_t>(getpid());
    tree.setFocus(front.app->pid, field, window);
    Destination own = *Destination::front(front);
    own.resolveFocus(tree);
    EXPECT_FALSE(own.element);
    EXPECT_FALSE(own.window);
    destination = own;
    EXPECT_EQ(deliver(), Result::notPasted);
    EXPECT_EQ(clipboard.content, kOld);
}

TEST_F(PasterTest, KeystrokeThatCannotBeSentIsNotAPaste) {
    // Without synthetic input nothing is written at all.
    keys.available = false;
    const long before = clipboard.changeCount();
    EXPECT_EQ(deliver(), Result::notPasted);
    EXPECT_EQ(clipboard.changeCount(), before);
    // A send that fails midway puts the old content straight back.
    keys.available = true;
    keys.sendSucceeds = false;
    EXPECT_EQ(deliver(), Result::notPasted);
    EXPECT_LT(took, 1000);  // at once, not after the 2 s wait for a fetch
    EXPECT_EQ(clipboard.content, kOld);
}

TEST_F(PasterTest, TextThatNeverBecameTheClipboardIsNotAPaste) {
    clipboard.writesStick = false;
    EXPECT_EQ(deliver(), Result::notPasted);
    EXPECT_TRUE(keys.sent.empty());
    EXPECT_EQ(clipboard.content, kOld);
}

TEST_F(PasterTest, RestoresAfterTheFetchButNeverBeforeTheDelay) {
    // A target that fetches at once: the old content comes back at the delay, not before.
    keys.onPaste = [this] { QTimer::singleShot(5, &clipboard, [this] { clipboard.fetchOffered(); }); };
    std::optional<Result> result;
    Paster::deliver("dictated words", destination, true, settings, services(), [&](Result r) { result = r; });
    QTest::qWait(200);
    EXPECT_FALSE(result);
    EXPECT_EQ(clipboard.content, kDictated);
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 1000));
    EXPECT_EQ(result, Result::pasted);
    EXPECT_EQ(clipboard.content, kOld);

    // A slow target (1 s): the old content waits for its fetch.
    bool fetched = false;
    keys.onPaste = [&] {
        QTimer::singleShot(1000, &clipboard, [&] {
            fetched = true;
            clipboard.fetchOffered();
        });
    };
    QTimer probe;
    // Early means the old content was back while our text had been offered and not yet fetched.
    bool offered = false;
    bool restoredEarly = false;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        offered = offered || clipboard.content == kDictated;
        restoredEarly = restoredEarly || (offered && !fetched && clipboard.content == kOld);
    });
    probe.start(50);
    const auto slow = deliver();
    EXPECT_EQ(slow, Result::pasted);
    EXPECT_FALSE(restoredEarly);
    EXPECT_GE(took, 1000);
    EXPECT_EQ(clipboard.content, kOld);
}

TEST_F(PasterTest, NoFetchMeansNotPastedAndTheOldContentBack) {
    EXPECT_EQ(deliver(), Result::notPasted);
    EXPECT_GE(took, 2000);
    EXPECT_EQ(clipboard.content, kOld);
    EXPECT_EQ(ownWrites, 2);  // the dictated text, then the restore
}

TEST_F(PasterTest, EmptyClipboardIsEmptyAgainAfterThePaste) {
    clipboard.content.clear();
    keys.onPaste = [this] { clipboard.fetchOffered(); };
    EXPECT_EQ(deliver(), Result::pasted);
    EXPECT_TRUE(clipboard.content.empty());
}

TEST_F(PasterTest, SomeoneElsesCopyDuringTheWaitSurvives) {
    const Clipboard::Snapshot copied{{"text/plain", "NEW"}};
    keys.onPaste = [&] {
        clipboard.fetchOffered();
        QTimer::singleShot(100, &clipboard, [&] { clipboard.copyByOther(copied); });
    };
    EXPECT_EQ(deliver(), Result::pasted);
    QTest::qWait(300);
    EXPECT_EQ(clipboard.content, copied);
}

TEST_F(PasterTest, ReplaceKeepsTheTextAndAnswersAtOnce) {
    settings.clipboard = ClipboardBehavior::replace;
    std::optional<Result> result;
    Paster::deliver("dictated words", destination, true, settings, services(), [&](Result r) { result = r; });
    EXPECT_EQ(result, Result::pasted);
    QTest::qWait(400);
    EXPECT_EQ(clipboard.content, kDictated);
}

TEST_F(PasterTest, KeyCodeAndTerminalChoice) {
    settings.clipboard = ClipboardBehavior::replace;
    struct Case {
        std::optional<int> layoutCode;
        std::optional<std::string> bundleID;
        std::string role;
        int expectedCode;  // 0: no V key, Shift+Insert
        bool terminal;
        bool selection = false;
    } cases[] = {
        {std::nullopt, "kessa-paste-target", "text", 55, false},
        {33, "kessa-paste-target", "text", 33, false},
        {std::nullopt, "xterm", "text", 0, true, true},
        {33, "UXTerm", "text", 0, true, true},
        {std::nullopt, "org.gnome.Terminal", "text", 55, true},
        {std::nullopt, "kessa-paste-target", "terminal", 55, true},
    };
    for (const Case& c : cases) {
        vKeyCode = c.layoutCode;
        destination.bundleID = c.bundleID;
        const int element = tree.add(window, {{AccessibleAttribute::role, c.role}});
        tree.setFocus(4242, element, window);
        destination.element = tree.element(element);
        keys.sent.clear();
        EXPECT_EQ(deliver(), Result::pasted);
        ASSERT_EQ(keys.sent.size(), 1u);
        EXPECT_EQ(keys.sent[0].vKeyCode, c.expectedCode);
        EXPECT_EQ(keys.sent[0].terminal, c.terminal) << c.bundleID.value_or("") << " " << c.role;
        EXPECT_EQ(keys.sent[0].selection, c.selection) << c.bundleID.value_or("");
    }
}

// xterm pastes only the primary selection: the text is offered there as well as on the clipboard, the
// user's selection comes back after the fetch, and a keystroke it never answered is named as the cause.
TEST_F(PasterTest, ASelectionOnlyTerminalGetsTheTextAsThePrimarySelection) {
    destination.bundleID.reset();
    destination.windowClass = "xterm";
    clipboard.previousSelection = "selected before";
    clipboard.selection = "selected before";
    QString offered;
    keys.onPaste = [&] {
        offered = clipboard.selection;
        clipboard.fetchOffered();
    };
    EXPECT_EQ(deliver(), Result::pasted);
    EXPECT_EQ(offered, "dictated words");
    ASSERT_EQ(keys.sent.size(), 1u);
    EXPECT_TRUE(keys.sent[0].selection);
    EXPECT_EQ(clipboard.selection, "selected before");
    EXPECT_EQ(clipboard.content, kOld);

    keys.onPaste = nullptr;
    std::optional<Result> result;
    std::optional<std::string> why;
    Paster::deliver("dictated words", destination, true, settings, services(),
                    [&](Result r, const std::optional<std::string>& unfetched) {
                        result = r;
                        why = unfetched;
                    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 8000));
    EXPECT_EQ(result, Result::notPasted);
    ASSERT_TRUE(why);
    EXPECT_NE(why->find("xterm never fetched the text after Shift+Insert"), std::string::npos) << *why;
    EXPECT_EQ(clipboard.selection, "selected before");
    EXPECT_EQ(clipboard.content, kOld);
}

}  // namespace
}  // namespace kessa
