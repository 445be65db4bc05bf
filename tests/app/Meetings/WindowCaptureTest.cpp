#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>

#include "Kessa/Meetings/WindowCapture.h"
#include "Kessa/Platform/FakeWindowSystem.h"

namespace kessa {
namespace {

// A buffer whose every pixel tells its place: blue = column, green = row.
std::vector<std::uint8_t> numbered(int width, int height, size_t bytesPerRow) {
    std::vector<std::uint8_t> bytes(bytesPerRow * height, 0xEE);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = bytes.data() + y * bytesPerRow + x * 4;
            pixel[0] = static_cast<std::uint8_t>(x);
            pixel[1] = static_cast<std::uint8_t>(y);
            pixel[2] = 7;
            pixel[3] = 255;
        }
    }
    return bytes;
}

TEST(WindowCaptureCut, CutsClampsAndRefusesAsTheAreaSays) {
    const int width = 20, height = 10;
    const size_t bytesPerRow = width * 4 + 16;  // padding between rows
    const auto buffer = numbered(width, height, bytesPerRow);
    const WindowRect whole{0, 0, double(width), double(height)};
    struct Case {
        const char* name;
        std::optional<WindowRect> content;
        double scale;
        std::optional<WindowRect> page;
        std::optional<std::array<int, 4>> expected;  // x0, y0, width, height
    };
    const Case cases[] = {
        {"whole buffer", whole, 1, std::nullopt, std::array{0, 0, 20, 10}},
        {"page inside", whole, 1, WindowRect{2, 3, 5, 4}, std::array{2, 3, 5, 4}},
        {"page beyond the frame is clamped", whole, 1, WindowRect{15, 6, 30, 30}, std::array{15, 6, 5, 4}},
        {"page before the origin is clamped", whole, 1, WindowRect{-4, -2, 6, 5}, std::array{0, 0, 2, 3}},
        {"page outside the frame", whole, 1, WindowRect{25, 0, 5, 5}, std::nullopt},
        {"page empty after clamping", whole, 1, WindowRect{20, 0, 5, 5}, std::nullopt},
        {"page of no size", whole, 1, WindowRect{3, 3, 0, 4}, std::nullopt},
        {"content larger than the buffer", WindowRect{0, 0, 500, 500}, 1, std::nullopt,
         std::array{0, 0, 20, 10}},
        {"missing content is one pixel", std::nullopt, 1, std::nullopt, std::array{0, 0, 1, 1}},
        {"scale applies to content and page", WindowRect{0, 0, 10, 5}, 2, WindowRect{1, 1, 2.25, 1},
         std::array{2, 2, 5, 2}},
        {"no finite size", WindowRect{0, 0, std::numeric_limits<double>::infinity(), 5}, 1, std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cut = WindowCapture::cut(buffer, width, height, bytesPerRow, c.content, c.scale, c.page);
        ASSERT_EQ(cut.has_value(), c.expected.has_value());
        if (!cut) continue;
        const auto [x0, y0, w, h] = *c.expected;
        ASSERT_EQ(cut->width, w);
        ASSERT_EQ(cut->height, h);
        ASSERT_EQ(cut->bytes.size(), size_t(w * h * 4));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* pixel = cut->bytes.data() + (y * w + x) * 4;
                ASSERT_EQ(pixel[0], x0 + x);
                ASSERT_EQ(pixel[1], y0 + y);
            }
        }
    }
}

TEST(WindowCaptureCut, ABufferShorterThanItsRowsGivesNothing) {
    const auto buffer = numbered(8, 8, 32);
    EXPECT_FALSE(WindowCapture::cut(std::span(buffer).first(100), 8, 8, 32, WindowRect{0, 0, 8, 8}, 1, {}));
    EXPECT_FALSE(WindowCapture::cut(buffer, 8, 8, 16, WindowRect{0, 0, 8, 8}, 1, {}));
}

class WindowCaptureStream : public ::testing::Test {
  protected:
    void SetUp() override {
        windows.windows = {
            {11, "Standup", "fakecall", 4242, {0, 0, 80, 80}},
            {12, "Our own window", "kessa", static_cast<int32_t>(::getpid()), {0, 0, 80, 80}},
            {13, "Notes", "editor", std::nullopt, {0, 0, 80, 80}},
        };
        capture = std::make_unique<WindowCapture>(windows, picker);
        capture->onPicked = [this](std::optional<std::string> app) { picks.push_back(app); };
        capture->onCancelled = [this] { ++cancels; };
        capture->onStopped = [this](std::optional<std::string> error) {
            stops.push_back(error.value_or(""));
        };
        capture->onFrame = [this](const WindowFrame& frame, std::uint64_t host) {
            frames.push_back(frame);
            hosts.push_back(host);
        };
    }

    void settle() { QCoreApplication::processEvents(); }

    FakeWindowStream& pickStandup() {
        capture->pick();
        EXPECT_TRUE(picker.pick(11));
        settle();
        FakeWindowStream* stream = windows.running(11);
        if (stream == nullptr) throw std::runtime_error("no stream");
        return *stream;
    }

    FakeWindowSystem windows;
    FakeWindowPicker picker;
    std::unique_ptr<WindowCapture> capture;
    std::vector<std::optional<std::string>> picks;
    int cancels = 0;
    std::vector<std::string> stops;
    std::vector<WindowFrame> frames;
    std::vector<std::uint64_t> hosts;
};

TEST_F(WindowCaptureStream, OffersOtherApplicationsWindowsOnly) {
    capture->pick();
    ASSERT_EQ(picker.offered.size(), 2u);
    EXPECT_EQ(picker.offered[0].windowID, 11u);
    EXPECT_EQ(picker.offered[1].windowID, 13u);
}

TEST_F(WindowCaptureStream, APickStartsTheStreamThenReportsTheApp) {
    pickStandup();
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0], "fakecall");
    EXPECT_EQ(capture->windowID(), 11u);
    EXPECT_EQ(capture->pid(), 4242);
    EXPECT_EQ(capture->appID(), "fakecall");
    EXPECT_EQ(windows.started(), 1);
}

TEST_F(WindowCaptureStream, FramesCompareWithThePreviousOneOfTheSameSize) {
    FakeWindowStream& stream = pickStandup();
    auto bytes = numbered(80, 80, 320);
    // Before any frame there is nothing to repeat.
    stream.idle(5);
    stream.pixels(bytes, 80, 80, 10);
    bytes[(45 * 80 + 50) * 4] ^= 0xFF;  // one pixel in tile (row 1, column 1)
    stream.pixels(bytes, 80, 80, 20);
    stream.idle(30);
    const auto resized = numbered(120, 80, 480);
    stream.pixels(resized, 120, 80, 40);

    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].kind, WindowFrame::Kind::idle);
    EXPECT_EQ(frames[1].kind, WindowFrame::Kind::pixels);
    EXPECT_FALSE(frames[1].changed.has_value());
    EXPECT_EQ(frames[1].grid, (TileGrid{80, 80, 40}));
    EXPECT_EQ(frames[2].changed, (TileSet{3}));
    // Unchanged: the previous picture again, with an empty set.
    EXPECT_EQ(frames[3].kind, WindowFrame::Kind::pixels);
    EXPECT_EQ(frames[3].changed, TileSet{});
    EXPECT_EQ(frames[3].grid, (TileGrid{80, 80, 40}));
    const auto again = frames[3].picture();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bgra, bytes);
    EXPECT_FALSE(frames[4].changed.has_value());
    EXPECT_EQ(frames[4].grid, (TileGrid{120, 80, 40}));
    EXPECT_EQ(hosts, (std::vector<std::uint64_t>{5, 10, 20, 30, 40}));
}

TEST_F(WindowCaptureStream, SuspensionForgetsThePreviousFrame) {
    FakeWindowStream& stream = pickStandup();
    const auto bytes = numbered(80, 80, 320);
    stream.pixels(bytes, 80, 80, 1);
    stream.suspended(2);
    stream.idle(3);
    stream.pixels(bytes, 80, 80, 4);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[1].kind, WindowFrame::Kind::suspended);
    EXPECT_EQ(frames[2].kind, WindowFrame::Kind::idle);
    EXPECT_FALSE(frames[3].changed.has_value());
}

TEST_F(WindowCaptureStream, ThePageAreaCutsFramesAndAnEmptyCutReportsNothing) {
    FakeWindowStream& stream = pickStandup();
    const auto bytes = numbered(80, 80, 320);
    capture->setPageArea(WindowRect{10, 20, 30, 40});
    stream.pixels(bytes, 80, 80, 1);
    capture->setPageArea(WindowRect{100, 0, 10, 10});
    stream.pixels(bytes, 80, 80, 2);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].grid, (TileGrid{30, 40, 40}));
    const auto picture = frames[0].picture();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->bgra[0], 10);
    EXPECT_EQ(picture->bgra[1], 20);
}

TEST_F(WindowCaptureStream, CancelReportsOnceAndLeavesNoStream) {
    capture->pick();
    ASSERT_TRUE(picker.cancel());
    settle();
    settle();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(windows.started(), 0);
    EXPECT_TRUE(picks.empty());
}

TEST_F(WindowCaptureStream, StopBeforeAPickClosesThePickerAndNothingFollows) {
    capture->pick();
    capture->stop();
    EXPECT_EQ(picker.closed, 1);
    EXPECT_FALSE(picker.pick(11));
    settle();
    EXPECT_EQ(cancels, 0);
    EXPECT_TRUE(picks.empty());
    EXPECT_TRUE(stops.empty());
    capture->stop();
}

TEST_F(WindowCaptureStream, StopEndsTheStreamAndDropsReportsNotYetDelivered) {
    capture->pick();
    picker.pick(11);
    FakeWindowStream* stream = windows.running(11);
    ASSERT_NE(stream, nullptr);
    capture->stop();
    settle();
    EXPECT_TRUE(picks.empty());  // posted before stop(), dropped
    EXPECT_EQ(windows.running(11), nullptr);
}

TEST_F(WindowCaptureStream, AClosedWindowStopsOnceWithItsSentence) {
    FakeWindowStream& stream = pickStandup();
    stream.stopped(kWindowClosedError);
    stream.stopped(kWindowClosedError);
    settle();
    EXPECT_EQ(stops, (std::vector<std::string>{"The meeting's window was closed."}));
}

TEST_F(WindowCaptureStream, AStreamThatCannotStartReportsWhy) {
    windows.streamFailure = "The window system cannot capture windows.";
    capture->pick();
    picker.pick(11);
    settle();
    EXPECT_TRUE(picks.empty());
    EXPECT_EQ(stops, (std::vector<std::string>{"The window system cannot capture windows."}));
}

}  // namespace
}  // namespace kessa
