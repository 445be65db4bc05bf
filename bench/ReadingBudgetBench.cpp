// The reading budget on the worst window: a dense 40-line 1600 × 900 page that changes every 2 s. One
// real Tesseract reading of the page gives its processor time; ten minutes of frames every 2 s are then
// played through the recorder's budget, with and without it. Counters: processor seconds per recorded
// second and frames read, and the seconds of one reading: measured here, or 1.8 s as on a slower machine.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "Kessa/Meetings/FrameReader.h"
#include "Kessa/Meetings/ReadingBudget.h"
#include "Kessa/Meetings/WindowCapture.h"

namespace kessa {
namespace {

constexpr int kWidth = 1600, kHeight = 900, kLines = 40;
constexpr double kRecordedSeconds = 600, kFrameEvery = 2;

FramePicture densePage(int version) {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(16);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const int step = kHeight / (kLines + 1);
    for (int i = 0; i < kLines; ++i)
        painter.drawText(QPoint(60, step * (i + 1)),
                         QString("Line %1 of version %2: the budget, the plan and the next steps")
                             .arg(i + 1)
                             .arg(version));
    painter.end();
    return {kWidth, kHeight,
            std::vector<std::uint8_t>(image.constBits(), image.constBits() + image.sizeInBytes())};
}

// Processor seconds of one reading of the dense page, the median of three.
double readingSeconds() {
    static const double seconds = [] {
        auto reader = makeTesseractFrameReader();
        std::vector<double> runs;
        for (int i = 0; i < 3; ++i) {
            const FramePicture page = densePage(i);
            const auto before = threadCPUTime();
            benchmark::DoNotOptimize(reader->lines(page, "auto"));
            runs.push_back((threadCPUTime() - before).count());
        }
        std::sort(runs.begin(), runs.end());
        return runs[1];
    }();
    return seconds;
}

// Frames every 2 s; each read ends `cost` after it starts, one at a time, the newest waiting frame
// taking the place of an older one, as on the session queue.
void BM_DensePage(benchmark::State& state) {
    const bool budgeted = state.range(0) != 0;
    // A given cost in milliseconds stands for a slower machine; 0 measures this one.
    const double cost = state.range(1) > 0 ? static_cast<double>(state.range(1)) / 1000 : readingSeconds();
    double used = 0, read = 0;
    for (auto _ : state) {
        ReadingBudget budget;
        const ReadingBudget::Clock::time_point start{};
        auto at = [&](double seconds) {
            return start + std::chrono::duration_cast<ReadingBudget::Clock::duration>(
                               ReadingBudget::Seconds(seconds));
        };
        double free = 0;  // when the queue is next free
        used = 0;
        read = 0;
        std::optional<double> waiting;
        for (double now = 0; now < kRecordedSeconds; now += 0.1) {
            if (std::fmod(now + 1e-9, kFrameEvery) < 0.1) waiting = now;  // the newest frame wins
            if (!waiting || now < free) continue;
            if (budgeted && budget.wait(at(now)).count() > 0) continue;
            free = now + cost;
            budget.spent(ReadingBudget::Seconds(cost), at(free));
            used += cost;
            ++read;
            waiting.reset();
        }
    }
    state.counters["cpu_per_recorded_s"] = used / kRecordedSeconds;
    state.counters["frames_read"] = read;
    state.counters["reading_s"] = cost;
}
BENCHMARK(BM_DensePage)
    ->ArgsProduct({{0, 1}, {0, 1800}})
    ->ArgNames({"budget", "reading_ms"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kessa

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
