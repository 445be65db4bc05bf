// The live sphere's cost on the machine's OpenGL: one frame of a 200 x 200 point view (400 x 400
// pixels) rendered, read back and painted, as p50 and p90 over 300 frames; and the process's CPU
// time while the window is minimized. Needs a display (DISPLAY set), e.g. Xvfb with Mesa.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "Kessa/Design/SphereRenderer.h"
#include "Kessa/Design/SphereView.h"
#include "Kessa/Platform/FakeReducedMotion.h"

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_SphereFrame(benchmark::State& state) {
    kessa::SphereRenderer* renderer = kessa::SphereRenderer::shared();
    if (!renderer) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    kessa::FakeReducedMotion motion;
    QWidget window;
    window.resize(200, 200);
    auto* view = new kessa::SphereView(renderer, motion, &window);
    view->setGeometry(0, 0, 200, 200);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        state.SkipWithError("window not exposed");
        return;
    }
    std::vector<double> frames;
    for (auto _ : state) {
        frames.clear();
        for (int i = 0; i < 300; ++i) {
            QElapsedTimer timer;
            timer.start();
            view->live()->repaint();
            frames.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    std::sort(frames.begin(), frames.end());
    state.counters["drawable_px"] = view->live()->drawableSize().width();
    state.counters["p50_ms"] = frames[frames.size() / 2];
    state.counters["p90_ms"] = frames[frames.size() * 9 / 10];

    window.showMinimized();
    QTest::qWait(500);  // the one still frame, then nothing
    const int drawn = view->live()->framesDrawn();
    const double cpu = cpuSeconds();
    // A plain event loop: QTest's wait polls and would cost CPU of its own.
    QEventLoop idle;
    QTimer::singleShot(3000, &idle, &QEventLoop::quit);
    idle.exec();
    state.counters["minimized_cpu_percent"] = (cpuSeconds() - cpu) / 3.0 * 100;
    state.counters["frames_while_minimized"] = view->live()->framesDrawn() - drawn;
}
BENCHMARK(BM_SphereFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
