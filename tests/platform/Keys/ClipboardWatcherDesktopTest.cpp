// The clipboard watcher over the desktop's clipboard, with copies made by another program (xclip).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QSignalSpy>
#include <string>
#include <vector>

#include "Kessa/Dictation/ClipboardWatcher.h"
#include "Kessa/Platform/ClipboardChanges.h"
#include "Kessa/Platform/QtClipboard.h"
#include "platform/Keys/DesktopApplication.h"

namespace kessa {
namespace {

using namespace std::chrono_literals;
using Clock = ClipboardWatcher::Clock;

// Another program that owns the clipboard with the given bytes of one type, until someone else takes
// it or the test ends it.
class Copier {
  public:
    Copier(const std::string& bytes, const char* type) {
        int input[2];
        if (pipe(input) != 0) throw std::runtime_error("no pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(input[0], STDIN_FILENO);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            close(input[0]);
            close(input[1]);
            execlp("xclip", "xclip", "-selection", "clipboard", "-t", type, "-quiet",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(input[0]);
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = write(input[1], bytes.data() + written, bytes.size() - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        close(input[1]);
    }
    Copier(const Copier&) = delete;
    Copier& operator=(const Copier&) = delete;
    ~Copier() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

  private:
    pid_t pid_ = -1;
};

class ClipboardWatcherDesktopTest : public ::testing::Test {
  protected:
    // The clipboard's owner gone at the end of a test is one more change, seen before the next test.
    void TearDown() override {
        copiers.clear();
        test::settle(std::chrono::milliseconds(200));
    }

    // Another program copies; gives the time its change came.
    Clock::time_point copy(const std::string& bytes, const char* type = "UTF8_STRING") {
        const std::int64_t before = clipboard.changeCount();
        const bool isText = std::string(type) == "UTF8_STRING";
        copiers.push_back(std::make_unique<Copier>(bytes, type));
        EXPECT_TRUE(test::waitFor([&] {
            return clipboard.changeCount() > before && (!isText || clipboard.plainText() == bytes);
        })) << "no change seen";
        return clipboard.lastChange().value_or(Clock::now());
    }

    ClipboardChanges& clipboard = ClipboardChanges::system();
    ClipboardWatcher watcher{clipboard};
    std::vector<std::unique_ptr<Copier>> copiers;
};

TEST_F(ClipboardWatcherDesktopTest, CopiesByAnotherProgramBeforeAndDuringTheRecording) {
    watcher.start();
    const Clock::time_point copied = copy("words from another window");
    // Copied 2 s before the recording started, or during it.
    EXPECT_EQ(watcher.copiedText(copied + 2s), "words from another window");
    EXPECT_EQ(watcher.copiedText(copied - 1s), "words from another window");
    // Noticed 5 s before the start.
    EXPECT_EQ(watcher.copiedText(copied + 5s), std::nullopt);
}

TEST_F(ClipboardWatcherDesktopTest, OurOwnWriteAfterTheCopyHidesIt) {
    watcher.start();
    const Clock::time_point copied = copy("the user's copy");
    const std::int64_t before = clipboard.changeCount();
    QApplication::clipboard()->setText("our previous result");
    // Qt reports our own write inside the write.
    EXPECT_EQ(clipboard.changeCount(), before + 1);
    watcher.noteOwnWrite();
    test::settle(100ms);
    EXPECT_EQ(watcher.copiedText(copied), std::nullopt);
    EXPECT_EQ(clipboard.plainText(), "our previous result");
}

TEST_F(ClipboardWatcherDesktopTest, AnImageOnlyGivesNothing) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const Clock::time_point copied = copy(png.toStdString(), "image/png");
    EXPECT_EQ(clipboard.plainText(), std::nullopt);
    EXPECT_EQ(watcher.copiedText(copied), std::nullopt);
}

TEST_F(ClipboardWatcherDesktopTest, EachCopyByAnotherProgramIsOneChange) {
    const std::int64_t before = clipboard.changeCount();
    copy("one");
    copy("two");
    copy("three");
    test::settle(100ms);
    EXPECT_EQ(clipboard.changeCount(), before + 3);
    EXPECT_EQ(watcher.copiedText(Clock::now()), "three");
}

// The paster's clipboard reads the same count as the watcher's, from whenever it was made.
TEST_F(ClipboardWatcherDesktopTest, ThePasterAndTheWatcherCountTheSameChanges) {
    copy("before the paster");
    QtClipboard paster;
    EXPECT_GT(clipboard.changeCount(), 0);
    EXPECT_EQ(paster.changeCount(), clipboard.changeCount());
    QSignalSpy pasterChanges(&paster, &Clipboard::changed);
    int watcherChanges = 0;
    const int observer = clipboard.addObserver([&] { ++watcherChanges; });

    copy("another program's copy");
    paster.writeText("our result");
    EXPECT_TRUE(paster.holdsOfferedText());
    EXPECT_EQ(paster.changeCount(), clipboard.changeCount());
    EXPECT_GE(watcherChanges, 2);
    EXPECT_EQ(pasterChanges.count(), watcherChanges);
    clipboard.removeObserver(observer);
}

}  // namespace
}  // namespace kessa
