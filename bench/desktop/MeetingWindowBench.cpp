// The meeting window's cost per frame, on one core: grabbing a 1600 × 900 window and comparing it
// tile by tile with the frame before, reading a sparse (6 lines) and a dense (40 lines) frame, and
// writing its HEIC picture. Each is run 5 times; the median is the figure.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "Kessa/Meetings/FrameReader.h"
#include "Kessa/Meetings/MeetingAudio.h"
#include "Kessa/Meetings/WindowCapture.h"
#include "Kessa/Platform/WindowSystem.h"
#include "bench/desktop/PrivateSession.h"
#include "platform/Meetings/DrawnText.h"
#include "support/DesktopSession.h"

namespace kessa {
namespace {

constexpr int kWidth = 1600, kHeight = 900;

FramePicture page(int lines) {
    const int pixels = lines > 10 ? 16 : 28;
    return test::draw(kWidth, kHeight, test::notePage(lines, pixels, kHeight), pixels);
}

// From the grab's start to the end of the cut and the tile comparison, for a window that changes
// all the time.
void BM_GrabAndCompare(benchmark::State& state) {
    test::ensureDesktopApplication();
    QWidget window;
    window.setFixedSize(kWidth, kHeight);
    auto* label = new QLabel(&window);
    label->setGeometry(40, 40, 800, 60);
    int tick = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { label->setText(QString("Frame %1").arg(++tick)); });
    timer.start(20);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        state.SkipWithError("the window did not show");
        return;
    }
    auto windows = makeX11WindowSystem({}, 0.1);
    std::mutex mutex;
    std::vector<double> costs;
    std::vector<std::uint8_t> previous;
    WindowStream::Events events;
    events.onPixels = [&](std::span<const std::uint8_t> bgra, int width, int height, size_t bytesPerRow,
                          std::uint64_t host) {
        auto cut = WindowCapture::cut(bgra, width, height, bytesPerRow,
                                      WindowRect{0, 0, double(width), double(height)}, 1, {});
        if (!cut) return;
        const TileGrid grid{cut->width, cut->height, WindowCapture::kTile};
        if (previous.size() == cut->bytes.size())
            benchmark::DoNotOptimize(grid.changedTiles(cut->bytes, previous, width * 4));
        previous = std::move(cut->bytes);
        std::lock_guard lock(mutex);
        costs.push_back(double(MeetingTime::hostNow() - host) / 1e9);
        state.counters["width"] = width;
    };
    auto stream = windows->stream(static_cast<uint32_t>(window.winId()), events);
    for (auto _ : state) {
        size_t before = 0;
        {
            std::lock_guard lock(mutex);
            before = costs.size();
        }
        if (!QTest::qWaitFor(
                [&] {
                    std::lock_guard lock(mutex);
                    return costs.size() > before + 1;
                },
                5000)) {
            state.SkipWithError("no frame came");
            break;
        }
        std::lock_guard lock(mutex);
        state.SetIterationTime(costs.back());
    }
    stream->stop();
}
BENCHMARK(BM_GrabAndCompare)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void read(benchmark::State& state, int lines) {
    test::ensureDesktopApplication();
    const FramePicture picture = page(lines);
    auto reader = makeTesseractFrameReader();
    // The engine is made once per thread.
    const size_t found = reader->lines(picture, "en").size();
    for (auto _ : state) benchmark::DoNotOptimize(reader->lines(picture, "en"));
    state.counters["lines"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
}
void BM_ReadSparse(benchmark::State& state) {
    read(state, 6);
}
void BM_ReadDense(benchmark::State& state) {
    read(state, 40);
}
BENCHMARK(BM_ReadSparse)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDense)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_WriteHeic(benchmark::State& state) {
    test::ensureDesktopApplication();
    const FramePicture picture = page(6);
    auto reader = makeTesseractFrameReader();
    const auto path =
        std::filesystem::temp_directory_path() / ("kessa-bench-frame-" + std::to_string(getpid()) + ".heic");
    for (auto _ : state) reader->write(picture, path);
    std::filesystem::remove(path);
}
BENCHMARK(BM_WriteHeic)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kessa

int main(int argc, char** argv) {
    kessa::bench::runOnPrivateSession(argc, argv);
}
