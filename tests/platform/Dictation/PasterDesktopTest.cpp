// The paster on the real desktop session: XTest keystrokes into the target window, the X11 clipboard
// served from this process, the AT-SPI focus check.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <filesystem>

#include "Kessa/Dictation/Paster.h"
#include "Kessa/Platform/QtClipboard.h"
#include "platform/PasteTargetProcess.h"
#include "support/TestSupport.h"
#include "support/XTestKeys.h"

namespace kessa {
namespace {

using Result = Paster::Result;
using test::PasteTargetProcess;

struct Desktop {
    std::shared_ptr<Accessibility> accessibility;
    std::unique_ptr<QtClipboard> clipboard;
    std::unique_ptr<SyntheticKeys> keys;
    std::unique_ptr<FrontWindow> front;

    static Desktop& shared() {
        static Desktop desktop = [] {
            test::ensureDesktopApplication();
            return Desktop{std::shared_ptr<Accessibility>(makeAtspiAccessibility()),
                           std::make_unique<QtClipboard>(), makeX11SyntheticKeys(), makeX11FrontWindow()};
        }();
        return desktop;
    }
};

// The clipboard's plain text, as any client sees it.
QString clipboardText() {
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

class PasterDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Desktop& desktop = Desktop::shared();
        target = std::make_unique<PasteTargetProcess>(arguments());
        target->command("copy OLD CLIP");
        ASSERT_TRUE(QTest::qWaitFor([] { return clipboardText() == "OLD CLIP"; }, 3000));
        auto found = Destination::front(*desktop.front);
        ASSERT_TRUE(found);
        ASSERT_EQ(found->pid, target->pid());
        destination = *found;
        destination.resolveFocus(*desktop.accessibility);
        ASSERT_TRUE(destination.element);
    }

    virtual QStringList arguments() const { return {}; }

    Paster::Services services(SyntheticKeys* keys = nullptr) {
        Desktop& desktop = Desktop::shared();
        return {*desktop.clipboard,     keys ? *keys : *desktop.keys, *desktop.front,
                *desktop.accessibility, [this] { ++ownWrites; },      std::nullopt};
    }

    std::optional<Result> deliver(const std::string& text, SyntheticKeys* keys = nullptr) {
        std::optional<Result> result;
        QElapsedTimer clock;
        clock.start();
        Paster::deliver(text, destination, true, settings, services(keys), [&](Result r) { result = r; });
        static_cast<void>(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        took = clock.elapsed();
        return result;
    }

    std::unique_ptr<PasteTargetProcess> target;
    Destination destination;
    Settings settings;
    int ownWrites = 0;
    qint64 took = 0;
};

TEST_F(PasterDesktopTest, KeepBringsEveryFormatBackInOrderAfterTheFetch) {
    target->command("copy-formats");
    ASSERT_TRUE(QTest::qWaitFor([] { return clipboardText() == "plain old"; }, 3000));
    Desktop& desktop = Desktop::shared();
    const Clipboard::Snapshot before = desktop.clipboard->snapshot();
    ASSERT_GE(before.size(), 3u);
    EXPECT_EQ(deliver("dictated words"), Result::pasted);
    EXPECT_TRUE(target->waitForText("Draft dictated words about", 2000)) << target->text().toStdString();
    EXPECT_EQ(desktop.clipboard->snapshot(), before);
    EXPECT_EQ(ownWrites, 2);
}

TEST_F(PasterDesktopTest, FrozenTargetStillGetsTheTextAndTheOldContentComesBack) {
    target->command("freeze-next-key 1000");
    EXPECT_EQ(deliver("frozen words"), Result::pasted);
    EXPECT_GE(took, 1000);
    EXPECT_TRUE(target->waitForText("Draft frozen words about", 2000)) << target->text().toStdString();
    EXPECT_EQ(clipboardText(), "OLD CLIP");
}

TEST_F(PasterDesktopTest, TargetThatNeverFetchesIsNotPasted) {
    target->command("ignore-paste");
    EXPECT_EQ(deliver("lost words"), Result::notPasted);
    EXPECT_GE(took, 2000);
    EXPECT_EQ(clipboardText(), "OLD CLIP");
    EXPECT_TRUE(target->texts().empty());
}

TEST_F(PasterDesktopTest, NoSyntheticInputIsNotPastedAndLeavesTheClipboard) {
    // A second X server without the test extension.
    test::BareXServer server({"-extension", "XTEST"});
    ASSERT_FALSE(server.display().isEmpty());
    auto keys = makeX11SyntheticKeys(server.display().toStdString());
    EXPECT_FALSE(keys->canSend());
    EXPECT_FALSE(keys->sendPaste(55, false));

    const long count = Desktop::shared().clipboard->changeCount();
    EXPECT_EQ(deliver("unsent words", keys.get()), Result::notPasted);
    EXPECT_EQ(Desktop::shared().clipboard->changeCount(), count);
    EXPECT_FALSE(QGuiApplication::clipboard()->ownsClipboard());
    EXPECT_EQ(clipboardText(), "OLD CLIP");
}

TEST_F(PasterDesktopTest, AnotherWindowInFrontIsNotPastedAndLeavesTheClipboard) {
    PasteTargetProcess other;
    const long count = Desktop::shared().clipboard->changeCount();
    EXPECT_EQ(deliver("misplaced words"), Result::notPasted);
    EXPECT_EQ(Desktop::shared().clipboard->changeCount(), count);
    EXPECT_EQ(clipboardText(), "OLD CLIP");
    EXPECT_TRUE(other.texts().empty());
}

TEST_F(PasterDesktopTest, ReplaceAnswersAtOnceAndKeepsTheText) {
    settings.clipboard = ClipboardBehavior::replace;
    std::optional<Result> result;
    Paster::deliver("kept words", destination, true, settings, services(), [&](Result r) { result = r; });
    EXPECT_EQ(result, Result::pasted);
    EXPECT_TRUE(target->waitForText("Draft kept words about", 2000));
    QTest::qWait(500);
    EXPECT_EQ(clipboardText(), "kept words");
}

TEST_F(PasterDesktopTest, CopyDuringTheDelaySurvives) {
    std::optional<Result> result;
    Paster::deliver("early words", destination, true, settings, services(), [&](Result r) { result = r; });
    QTest::qWait(100);
    target->command("copy NEW CLIP");
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 3000));
    EXPECT_EQ(result, Result::pasted);
    EXPECT_TRUE(target->waitForText("Draft early words about", 2000));
    QTest::qWait(300);
    EXPECT_EQ(clipboardText(), "NEW CLIP");
}

// Three dictations in a row into one field, and one over a selection: each fitted to what the field
// says lies before its caret, over AT-SPI, then pasted.
TEST_F(PasterDesktopTest, AFittedTextFollowsTheFieldsTextBeforeTheCaret) {
    Desktop& desktop = Desktop::shared();
    target->command("set");
    const std::pair<const char*, const char*> dictations[] = {
        {"send it by friday", "Send it by friday"},
        {"Hands free works now and", "Send it by friday hands free works now and"},
        {"This is the last one.", "Send it by friday hands free works now and this is the last one."},
        {"a new sentence", "Send it by friday hands free works now and this is the last one. A new sentence"},
    };
    for (const auto& [said, field] : dictations) {
        EXPECT_EQ(deliver(destination.fittedToField(said, *desktop.accessibility)), Result::pasted);
        EXPECT_TRUE(QTest::qWaitFor([&] { return target->text() == field; }, 2000))
            << target->text().toStdString();
    }
    // Over "reply" of "Draft reply about": what comes before the selection counts, not the caret.
    target->command("set Draft. reply about");
    target->command("select 7 5");
    EXPECT_EQ(deliver(destination.fittedToField("the answer", *desktop.accessibility)), Result::pasted);
    EXPECT_TRUE(QTest::qWaitFor([&] { return target->text() == "Draft. The answer about"; }, 2000))
        << target->text().toStdString();
    // A password field tells nothing: the text goes as said.
    target->command("focus password");
    destination.resolveFocus(*desktop.accessibility);
    ASSERT_TRUE(destination.element);
    EXPECT_EQ(
        desktop.accessibility->attribute(*destination.element, AccessibleAttribute::textBeforeInsertion),
        std::nullopt);
    EXPECT_EQ(destination.fittedToField("as said", *desktop.accessibility), "as said");
}

TEST_F(PasterDesktopTest, HeldAltDoesNotSpoilThePaste) {
    constexpr unsigned kLeftAlt = 64;
    ASSERT_TRUE(test::sendKey(kLeftAlt, true));
    ASSERT_TRUE(test::isKeyDown(kLeftAlt));
    EXPECT_EQ(deliver("alt words"), Result::pasted);
    EXPECT_TRUE(target->waitForText("Draft alt words about", 2000)) << target->text().toStdString();
    EXPECT_FALSE(test::isKeyDown(kLeftAlt));
    test::sendKey(kLeftAlt, false);
}

class TerminalPasterDesktopTest : public PasterDesktopTest {
  protected:
    QStringList arguments() const override { return {"--terminal"}; }
};

TEST_F(TerminalPasterDesktopTest, TerminalGetsControlShiftV) {
    ASSERT_EQ(destination.bundleID, "xterm");
    EXPECT_EQ(deliver("ls -la"), Result::pasted);
    EXPECT_TRUE(target->waitForText("Draft ls -la about", 2000)) << target->text().toStdString();
    EXPECT_EQ(clipboardText(), "OLD CLIP");
}

// A real xterm as it comes, which the accessibility bus knows nothing of and which binds no key to
// paste the clipboard: the window class decides, the text goes through the primary selection with
// Shift+Insert and lands in the shell's input. An xterm that takes no paste on that key is named as
// the cause.
class XtermPasteTest : public ::testing::Test {
  protected:
    void start(const QStringList& resources) {
        // The session's display and the application come first: xterm runs on that display.
        Desktop::shared();
        QStringList arguments;
        for (const QString& resource : resources) arguments << "-xrm" << resource;
        arguments << "-e"
                  << "sh"
                  << "-c"
                  << "exec cat > \"$0\"" << QString::fromStdString(typed);
        xterm.setProcessChannelMode(QProcess::ForwardedChannels);
        xterm.start("xterm", arguments);
        ASSERT_TRUE(xterm.waitForStarted(5000));
        ASSERT_TRUE(test::waitUntilFront(xterm.processId(), 10000));
        // In front is not yet listening: a busy xterm takes its keyboard and selections a moment later.
        QTest::qWait(1000);
    }
    void TearDown() override {
        xterm.terminate();
        xterm.waitForFinished(5000);
    }
    // The delivery's result and, when the text was not taken, the reason given.
    std::pair<Result, std::optional<std::string>> deliver(const std::string& text) {
        Desktop& desktop = Desktop::shared();
        auto destination = Destination::front(*desktop.front);
        EXPECT_TRUE(destination);
        if (!destination) return {Result::notPasted, "no window in front"};
        destination->resolveFocus(*desktop.accessibility);
        EXPECT_FALSE(destination->element);
        EXPECT_EQ(destination->windowClass, "xterm");
        std::optional<std::pair<Result, std::optional<std::string>>> outcome;
        Settings settings;
        Paster::deliver(
            text, *destination, true, settings,
            {*desktop.clipboard, *desktop.keys, *desktop.front, *desktop.accessibility, {}, std::nullopt},
            [&](Result result, const std::optional<std::string>& unfetched) {
                outcome = std::make_pair(result, unfetched);
            });
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
        return outcome.value_or(std::make_pair(Result::notPasted, std::optional<std::string>("no answer")));
    }
    std::string written() { return std::filesystem::exists(typed) ? test::readFile(typed) : std::string(); }

    test::TempFolder folder;
    std::string typed = (folder / "typed.txt").string();
    QProcess xterm;
};

TEST_F(XtermPasteTest, AStockXtermGetsTheTextWithShiftInsert) {
    start({});
    QGuiApplication::clipboard()->setText("OLD CLIP");
    QTest::qWait(200);
    const auto [result, unfetched] = deliver("echo terminal words");
    EXPECT_EQ(result, Result::pasted) << unfetched.value_or("");
    // Return hands the line to cat.
    constexpr unsigned kReturn = 36;
    ASSERT_TRUE(test::sendKey(kReturn, true) && test::sendKey(kReturn, false));
    std::string text;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            text = written();
            return text == "echo terminal words\n";
        },
        5000))
        << text;
    EXPECT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->text() == "OLD CLIP"; }, 5000))
        << "the user's clipboard did not come back";
}

TEST_F(XtermPasteTest, AnXtermThatTakesNoPasteIsNamedAsTheCause) {
    start({"XTerm*VT100.translations: #override Shift <Key>Insert: bell()"});
    const auto [result, unfetched] = deliver("echo lost words");
    EXPECT_EQ(result, Result::notPasted);
    ASSERT_TRUE(unfetched);
    EXPECT_NE(unfetched->find("xterm never fetched the text after Shift+Insert"), std::string::npos)
        << *unfetched;
    EXPECT_EQ(written(), "");
}

}  // namespace
}  // namespace kessa
