// Capture of a real window of ours through XComposite, XDamage and XShm.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <mutex>

#include "Kessa/Meetings/WindowCapture.h"
#include "Kessa/Platform/WindowSystem.h"
#include "platform/Meetings/FakeCallProcess.h"

namespace kessa {
namespace {

constexpr double kInterval = 0.25;  // seconds between grabs, shorter than the product's for speed

class LiveCapture : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensureDesktopApplication();
        call = std::make_unique<test::FakeCallProcess>(600000);
        windows = makeX11WindowSystem({}, kInterval);
        capture = std::make_unique<WindowCapture>(*windows, picker);
        capture->onPicked = [this](std::optional<std::string> app) { picks.push_back(app.value_or("")); };
        capture->onStopped = [this](std::optional<std::string> error) {
            stops.push_back(error.value_or(""));
        };
        capture->onFrame = [this](const WindowFrame& frame, std::uint64_t host) {
            std::lock_guard lock(mutex);
            frames.push_back(frame);
            hosts.push_back(host);
        };
    }
    void TearDown() override {
        capture.reset();
        call.reset();
    }

    void pickTheCall() {
        capture->pick();
        ASSERT_TRUE(picker.pick(call->window()));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !picks.empty(); }, 5000));
    }

    size_t count() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    // Waits for the frames after the first `after` until one matches; returns its index.
    template <typename Matches>
    std::optional<size_t> waitFor(size_t after, Matches matches, int ms = 8000) {
        std::optional<size_t> found;
        const bool came = QTest::qWaitFor(
            [&] {
                std::lock_guard lock(mutex);
                for (size_t i = after; i < frames.size() && !found; ++i) {
                    if (matches(frames[i])) found = i;
                }
                return found.has_value();
            },
            ms);
        return came ? found : std::nullopt;
    }
    WindowFrame frame(size_t index) {
        std::lock_guard lock(mutex);
        return frames.at(index);
    }

    std::unique_ptr<test::FakeCallProcess> call;
    std::unique_ptr<WindowSystem> windows;
    FakeWindowPicker picker;
    std::unique_ptr<WindowCapture> capture;
    std::vector<std::string> picks;
    std::vector<std::string> stops;
    std::mutex mutex;
    std::vector<WindowFrame> frames;
    std::vector<std::uint64_t> hosts;
};

bool isPixels(const WindowFrame& frame) {
    return frame.kind == WindowFrame::Kind::pixels;
}

TEST_F(LiveCapture, OffersTheCallWindowAndNotOurOwn) {
    QWidget own;
    own.setWindowTitle("Kessa's own window");
    own.resize(200, 100);
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    QTest::qWait(300);
    capture->pick();
    bool callOffered = false;
    for (const ClientWindow& window : picker.offered) {
        EXPECT_NE(window.windowID, static_cast<uint32_t>(own.winId()));
        EXPECT_NE(window.pid, static_cast<int32_t>(QCoreApplication::applicationPid()));
        if (window.windowID == call->window()) {
            callOffered = true;
            EXPECT_EQ(window.appID, "fakecall");
            EXPECT_EQ(window.pid, call->pid());
            EXPECT_EQ(window.title, "Fake Call");
            EXPECT_EQ(window.frame.width, 900);
            EXPECT_EQ(window.frame.height, 560);
        }
    }
    EXPECT_TRUE(callOffered);
    // The whole list does hold our window.
    bool listed = false;
    for (const ClientWindow& window : windows->clientWindows()) listed |= window.windowID == own.winId();
    EXPECT_TRUE(listed);
}

TEST_F(LiveCapture, FirstFrameIsWholeThenIdleThenOnlyTheChangedLinesTiles) {
    pickTheCall();
    EXPECT_EQ(picks, (std::vector<std::string>{"fakecall"}));
    const auto first = waitFor(0, isPixels);
    ASSERT_TRUE(first);
    const WindowFrame whole = frame(*first);
    EXPECT_FALSE(whole.changed.has_value());
    EXPECT_EQ(whole.grid, (TileGrid{900, 560, 40}));
    const auto picture = whole.picture();
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->bgra.size(), 900u * 560 * 4);
    EXPECT_EQ(picture->bgra[3], 255);
    EXPECT_EQ(picture->bgra[(10 * 900 + 10) * 4], 255) << "white ground";

    // Nothing changes: the previous picture again with an empty set.
    const auto idle = waitFor(*first + 1, [](const WindowFrame& f) { return isPixels(f) && f.changed; });
    ASSERT_TRUE(idle);
    EXPECT_EQ(frame(*idle).changed, TileSet{});
    EXPECT_EQ(frame(*idle).picture()->bgra, picture->bgra);

    const auto lines = call->lines();
    const QRect changing = lines.back().box;
    const size_t before = count();
    call->command("change");
    const auto changed =
        waitFor(before, [](const WindowFrame& f) { return f.changed && !f.changed->empty(); });
    ASSERT_TRUE(changed);
    const TileGrid grid = frame(*changed).grid;
    const TileSet inBox = grid.tiles(LineBox{changing.x() / 900.0, changing.y() / 560.0,
                                             changing.width() / 900.0, changing.height() / 560.0});
    const TileSet tiles = *frame(*changed).changed;
    for (int tile : tiles) EXPECT_TRUE(inBox.contains(tile)) << "tile " << tile;
    std::lock_guard lock(mutex);
    for (size_t i = 1; i < hosts.size(); ++i) EXPECT_GT(hosts[i], hosts[i - 1]);
}

TEST_F(LiveCapture, MinimisingSuspendsAndTheNextFrameHasNoChangedSet) {
    pickTheCall();
    ASSERT_TRUE(waitFor(0, isPixels));
    call->command("minimize");
    const auto suspended =
        waitFor(0, [](const WindowFrame& f) { return f.kind == WindowFrame::Kind::suspended; });
    ASSERT_TRUE(suspended);
    call->command("restore");
    const auto back = waitFor(*suspended, isPixels);
    ASSERT_TRUE(back);
    EXPECT_FALSE(frame(*back).changed.has_value());
}

TEST_F(LiveCapture, AResizeGivesNoChangedSet) {
    pickTheCall();
    ASSERT_TRUE(waitFor(0, isPixels));
    const size_t before = count();
    call->command("resize 700 500");
    const auto resized =
        waitFor(before, [](const WindowFrame& f) { return isPixels(f) && f.grid.width == 700; });
    ASSERT_TRUE(resized);
    EXPECT_FALSE(frame(*resized).changed.has_value());
    EXPECT_EQ(frame(*resized).grid.height, 500);
}

TEST_F(LiveCapture, ClosingTheWindowStopsOnceWithItsSentence) {
    pickTheCall();
    ASSERT_TRUE(waitFor(0, isPixels));
    call->quit();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !stops.empty(); }, 5000));
    QTest::qWait(3 * kInterval * 1000);
    EXPECT_EQ(stops, (std::vector<std::string>{"The meeting's window was closed."}));
    capture->stop();
}

TEST_F(LiveCapture, StopEndsTheFrames) {
    pickTheCall();
    ASSERT_TRUE(waitFor(0, isPixels));
    capture->stop();
    const size_t after = count();
    QTest::qWait(3 * kInterval * 1000);
    EXPECT_EQ(count(), after);
    EXPECT_TRUE(stops.empty());
}

}  // namespace
}  // namespace kessa
