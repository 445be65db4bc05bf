// The recorder's browser tab as the application builds it: its preparation and checks read the tree
// off the main thread, which keeps turning while a read is held up, and a tab dropped mid-read
// answers nothing.
#include <gtest/gtest.h>

#include <QTimer>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Kessa/Meetings/DesktopRecorderParts.h"
#include "Kessa/Meetings/FrameReader.h"
#include "Kessa/Meetings/WindowPicker.h"
#include "Kessa/Platform/FakeSoundServer.h"
#include "Kessa/Platform/FakeWebTree.h"
#include "Kessa/Platform/FakeWindowSystem.h"
#include "app/Meetings/MeetingWindowFixture.h"

namespace kessa {
namespace {

using test::waitFor;

constexpr int32_t kPid = 4321;
constexpr std::uint32_t kWindow = 91;

// A tree whose window lookups wait while the test holds them.
class HeldWebTree final : public WebTree {
  public:
    explicit HeldWebTree(FakeWebTree& tree) : tree_(tree) {}

    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    // Lookups waiting now.
    int waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

    void enable(int timeoutMs) override { tree_.enable(timeoutMs); }
    std::optional<std::vector<AccessibleElement>> windows(int32_t pid) override {
        std::unique_lock lock(mutex_);
        ++waiting_;
        // Bounded, so that a wrong build fails instead of hanging.
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return !held_; });
        --waiting_;
        lock.unlock();
        return tree_.windows(pid);
    }
    std::optional<std::vector<AccessibleElement>> children(const AccessibleElement& element) override {
        return tree_.children(element);
    }
    std::optional<WebRole> role(const AccessibleElement& element) override { return tree_.role(element); }
    std::optional<std::string> name(const AccessibleElement& element) override { return tree_.name(element); }
    std::optional<WebStates> states(const AccessibleElement& element) override {
        return tree_.states(element);
    }
    std::optional<WindowRect> extents(const AccessibleElement& element, bool relativeToWindow) override {
        return tree_.extents(element, relativeToWindow);
    }
    std::optional<std::string> documentAttribute(const AccessibleElement& element,
                                                 const std::string& attribute) override {
        return tree_.documentAttribute(element, attribute);
    }

  private:
    FakeWebTree& tree_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int waiting_ = 0;
};

class DesktopBrowserTabTest : public ::testing::Test {
  protected:
    DesktopBrowserTabTest() {
        ClientWindow window{kWindow, "Standup — Mozilla Firefox", "firefox-esr", kPid, {100, 50, 1200, 800}};
        windows.windows.push_back(window);
        const int frame = tree.add({WebRole::frame, window.title, {true, false}, window.frame, {}, {}, {}, false},
                                   0, kPid);
        FakeWebTree::Node page;
        page.role = WebRole::documentWeb;
        page.states.showing = true;
        page.screen = {100, 140, 1200, 710};
        page.attributes["DocURL"] = "https://meet.google.com/abc-defg-hij";
        tree.add(page, frame);
        names.names["firefox-esr"] = "Firefox ESR";
        parts = desktopRecorderParts({windows, picker, sound, held, names, reader});
    }

    // Runs the event loop until a 1 ms timer has fired `count` times; false when it could not.
    static bool turns(int count) {
        int fired = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++fired; });
        ticker.start();
        return waitFor([&] { return fired >= count; }, 10000);
    }

    FakeWindowSystem windows;
    FakeWindowPicker picker;
    FakeSoundServer sound;
    FakeWebTree tree;
    HeldWebTree held{tree};
    FakeAppNames names;
    FakeFrameReader reader;
    RecorderParts parts;
};

TEST_F(DesktopBrowserTabTest, PreparingAndCheckingLeaveTheMainThreadFree) {
    auto tab = parts.makeBrowserTab(kWindow, "firefox-esr", kPid);
    held.hold();
    std::optional<std::optional<std::string>> refusal;
    tab->prepare([&](const std::optional<std::string>& answer) { refusal = answer; });
    EXPECT_FALSE(refusal) << "prepare() returned before the tree answered";
    ASSERT_TRUE(waitFor([&] { return held.waiting() == 1; }, 10000));
    EXPECT_TRUE(turns(5)) << "the main thread turns while the tree is held";
    EXPECT_EQ(held.waiting(), 1);
    EXPECT_FALSE(refusal);
    held.release();
    ASSERT_TRUE(waitFor([&] { return refusal.has_value(); }, 10000));
    EXPECT_EQ(*refusal, std::nullopt);

    std::optional<std::optional<BrowserTab::Shown>> shown;
    tab->check([&](const std::optional<BrowserTab::Shown>& answer) { shown = answer; });
    EXPECT_FALSE(shown) << "the answer comes through the event loop";
    ASSERT_TRUE(waitFor([&] { return shown.has_value(); }, 10000));
    ASSERT_TRUE(*shown);
    EXPECT_EQ((*shown)->service, "Google Meet");
    EXPECT_EQ((*shown)->page, (WindowRect{0, 90, 1200, 710}));
}

TEST_F(DesktopBrowserTabTest, ATabDroppedDuringItsPreparationNeverAnswers) {
    auto tab = parts.makeBrowserTab(kWindow, "firefox-esr", kPid);
    held.hold();
    bool answered = false;
    tab->prepare([&](const std::optional<std::string>&) { answered = true; });
    ASSERT_TRUE(waitFor([&] { return held.waiting() == 1; }, 10000));
    // Dropping waits for the read under way; release it from another thread.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        held.release();
    });
    tab.reset();
    releaser.join();
    test::spin(50);
    EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace kessa
