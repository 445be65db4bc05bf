#include <gtest/gtest.h>

#include <QApplication>

#include "Kessa/Dictation/ClipboardWatcher.h"
#include "Kessa/Platform/FakeClipboardChanges.h"

namespace kessa {
namespace {

using namespace std::chrono_literals;
using Clock = ClipboardWatcher::Clock;

class ClipboardWatcherTest : public ::testing::Test {
  protected:
    FakeClipboardChanges clipboard;
    const Clock::time_point start = Clock::now();
};

TEST_F(ClipboardWatcherTest, CopiesShortlyBeforeOrDuringTheRecordingComeBack) {
    const std::pair<Clock::duration, bool> cases[] = {{-2s, true},  {-3s, true}, {-3s - 1ms, false},
                                                      {-5s, false}, {0s, true},  {4s, true}};
    for (const auto& [offset, offered] : cases) {
        FakeClipboardChanges clipboard;
        ClipboardWatcher watcher(clipboard);
        clipboard.write("copied words", start + offset);
        EXPECT_EQ(watcher.copiedText(start),
                  offered ? std::optional<std::string>("copied words") : std::nullopt)
            << std::chrono::duration_cast<std::chrono::milliseconds>(offset).count();
    }
}

TEST_F(ClipboardWatcherTest, OwnWritesAndWhatWasThereBeforeAreNeverOffered) {
    clipboard.write("before the watcher", start);
    ClipboardWatcher watcher(clipboard);
    EXPECT_EQ(watcher.copiedText(start), std::nullopt);

    // The user copies, then the program pastes its previous result over it.
    clipboard.write("the user's copy", start - 1s);
    clipboard.write("our previous result", start);
    watcher.noteOwnWrite();
    EXPECT_EQ(watcher.copiedText(start), std::nullopt);

    // A copy after our write counts again.
    clipboard.write("a later copy", start + 1s);
    EXPECT_EQ(watcher.copiedText(start), "a later copy");
}

TEST_F(ClipboardWatcherTest, TwoCopiesCountAsTheLatestAndAnImageGivesNothing) {
    ClipboardWatcher watcher(clipboard);
    clipboard.write("first", start - 10s);
    clipboard.write("second", start - 1s);
    EXPECT_EQ(watcher.copiedText(start), "second");

    clipboard.write(std::nullopt, start);
    EXPECT_EQ(watcher.copiedText(start), std::nullopt);
}

TEST_F(ClipboardWatcherTest, NothingIsReadWhenNothingQualifies) {
    ClipboardWatcher watcher(clipboard);
    EXPECT_EQ(watcher.copiedText(start), std::nullopt);
    clipboard.write("old", start - 10s);
    EXPECT_EQ(watcher.copiedText(start), std::nullopt);
    EXPECT_EQ(clipboard.textReads, 0);
}

TEST_F(ClipboardWatcherTest, StartedWatcherNoticesBeforeItIsAskedButNotOwnWrites) {
    ClipboardWatcher watcher(clipboard);
    watcher.start();
    watcher.start();
    clipboard.write("the user's copy", start - 1s);
    QApplication::processEvents();
    // Our write is reported inside the write; noteOwnWrite follows before the main loop runs again.
    clipboard.write("our result", start);
    watcher.noteOwnWrite();
    QApplication::processEvents();
    EXPECT_EQ(watcher.copiedText(start), std::nullopt);
    clipboard.write("again", start);
    QApplication::processEvents();
    EXPECT_EQ(watcher.copiedText(start), "again");
}

}  // namespace
}  // namespace kessa
