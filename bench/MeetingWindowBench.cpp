// The meeting window on the simulated three-hour meeting (5,400 frames, one real 1600 x 900 HEIC
// hard-linked for each, 2,400 lines said, 50,000 line spans) in a store that also holds 499 small
// meetings, offscreen. Every figure is also given as a ratio to typing one key into a bare QLineEdit
// in the same run: opening to the first paint and to the picture, typing "roadmap" (main-thread time
// per key, and last key to hits drawn), dragging the strip and stepping with the arrows (per event),
// and a hover across 100 frame dots (decodes started, peak resident memory).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <filesystem>

#include "Kessa/Design/Design.h"
#include "Kessa/Meetings/FrameStage.h"
#include "Kessa/Meetings/LineageBar.h"
#include "Kessa/Meetings/MeetingView.h"
#include "Kessa/Meetings/MeetingWindows.h"
#include "Kessa/Platform/FakeReducedMotion.h"
#include "ThreeHourMeeting.h"
#include "app/Meetings/HeicFile.h"
#include "app/Meetings/ScriptedMeetingRecorder.h"
#include "app/Shell/ShellTestSupport.h"

namespace kessa {
namespace {

using namespace bench;

struct Fixture {
    WrittenMeeting meeting = writeMeeting();
    std::unique_ptr<test::ScriptedMeetingRecorder> recorder;
    FakeReducedMotion motion{true};

    Fixture() {
        MeetingStore& store = *meeting.store;
        for (int i = 0; i < 499; ++i) {
            const auto id = store.createMeeting("us.zoom.xos", "Small " + std::to_string(i),
                                                std::chrono::system_clock::now() - std::chrono::hours(i + 1));
            store.addSpeech(MeetingChannel::you, std::nullopt, 0, 1000, "a small meeting", id);
        }
        QImage picture(1600, 900, QImage::Format_RGBA8888);
        picture.fill(QColor(40, 60, 90));
        QPainter painter(&picture);
        painter.setPen(Qt::white);
        for (int y = 20; y < 900; y += 30) painter.drawText(40, y, "A line of text on the meeting's window");
        painter.end();
        const auto frames = store.folder(meeting.id) / "frames";
        const auto original = meeting.temp->path() / "frame.heic";
        if (!test::writeHeic(picture, original)) throw std::runtime_error("the HEIC encoder failed");
        for (const auto& frame : store.timeline(meeting.id).frames) {
            std::filesystem::create_hard_link(original, store.picture(frame.id, meeting.id));
        }
        (void)frames;
        recorder = std::make_unique<test::ScriptedMeetingRecorder>(store);
    }
    KessaHome home() const { return KessaHome(meeting.temp->path()); }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

bool waitFor(const std::function<bool()>& done) {
    return test::waitUntil(done);
}

double msSince(const QElapsedTimer& timer) {
    return timer.nsecsElapsed() / 1e6;
}

double bareKeyMs() {
    static const double ms = [] {
        QLineEdit field;
        field.resize(300, 30);
        field.show();
        settle();
        QElapsedTimer timer;
        timer.start();
        constexpr int kKeys = 200;
        for (int i = 0; i < kKeys; ++i) QTest::keyClick(&field, 'a' + i % 26);
        settle();
        return msSince(timer) / kKeys;
    }();
    return ms;
}

void report(benchmark::State& state, const std::string& name, double ms) {
    state.counters[name + "_ms"] = ms;
    state.counters[name + "_ratio"] = ms / bareKeyMs();
}

void BM_BareLineEditKey(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bareKeyMs());
    state.counters["ms"] = bareKeyMs();
}
BENCHMARK(BM_BareLineEditKey)->Iterations(1);

void BM_Open(benchmark::State& state) {
    auto& shared = fixture();
    for (auto _ : state) {
        MeetingWindows windows(shared.home(), *shared.recorder, {}, shared.motion);
        QElapsedTimer timer;
        timer.start();
        windows.show(shared.meeting.id);
        MeetingWindow* window = windows.window(shared.meeting.id);
        window->repaint();
        const double painted = msSince(timer);
        window->model().seek(5400 * 1000);
        waitFor([&] { return !window->view().stage().placeholder(); });
        window->repaint();
        const double picture = msSince(timer);
        report(state, "painted", painted);
        report(state, "picture", picture);
        windows.close(shared.meeting.id);
        settle();
    }
}
BENCHMARK(BM_Open)->Iterations(5)->Unit(benchmark::kMillisecond);

struct OpenWindow {
    MeetingWindows windows{fixture().home(), *fixture().recorder, {}, fixture().motion};
    MeetingWindow* window;
    OpenWindow() {
        windows.show(fixture().meeting.id);
        window = windows.window(fixture().meeting.id);
        window->model().seek(3600 * 1000);
        settle();
    }
};

void BM_TypeRoadmap(benchmark::State& state) {
    OpenWindow open;
    QLineEdit& field = open.window->view().searchField();
    double worst = 0, total = 0, toHits = 0;
    for (auto _ : state) {
        field.clear();
        settle();
        waitFor([&] { return open.window->model().hits().empty(); });
        QElapsedTimer last;
        for (char key : std::string("roadmap")) {
            QElapsedTimer timer;
            timer.start();
            QTest::keyClick(&field, key);
            const double ms = msSince(timer);
            worst = std::max(worst, ms);
            total += ms;
            last.start();
        }
        waitFor([&] { return open.window->model().hits().size() > 0 && field.text() == "roadmap"; });
        open.window->view().repaint();
        toHits += msSince(last);
    }
    report(state, "perKeyMean", total / (7.0 * state.iterations()));
    report(state, "perKeyWorst", worst);
    report(state, "lastKeyToHits", toHits / state.iterations());
}
BENCHMARK(BM_TypeRoadmap)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_DragAndStep(benchmark::State& state) {
    OpenWindow open;
    QWidget& strip = open.window->view().lineage().strip();
    MeetingView& view = open.window->view();
    double drag = 0, step = 0;
    int drags = 0, steps = 0;
    for (auto _ : state) {
        const QPointF start(strip.width() / 2.0, 30);
        QMouseEvent press(QEvent::MouseButtonPress, start, strip.mapToGlobal(start), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&strip, &press);
        for (int i = 1; i <= 120; ++i) {
            const QPointF at = start + QPointF(i % 2 ? 3.0 * i : -3.0 * i, 0) / 4;
            QMouseEvent move(QEvent::MouseMove, at, strip.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                             Qt::NoModifier);
            QElapsedTimer timer;
            timer.start();
            QApplication::sendEvent(&strip, &move);
            QApplication::processEvents();
            view.repaint();
            drag += msSince(timer);
            ++drags;
        }
        QMouseEvent release(QEvent::MouseButtonRelease, start, strip.mapToGlobal(start), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&strip, &release);
        view.setFocus();
        for (int i = 0; i < 60; ++i) {
            QElapsedTimer timer;
            timer.start();
            QTest::keyClick(&view, i % 2 ? Qt::Key_Right : Qt::Key_Left);
            QApplication::processEvents();
            view.repaint();
            step += msSince(timer);
            ++steps;
        }
    }
    report(state, "perDragMove", drag / drags);
    report(state, "perArrowStep", step / steps);
}
BENCHMARK(BM_DragAndStep)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_HoverAcrossDots(benchmark::State& state) {
    OpenWindow open;
    LineageBar& bar = open.window->view().lineage();
    QWidget& strip = bar.strip();
    open.window->model().setSpan(600000);
    settle();
    for (auto _ : state) {
        const int before = open.window->model().decodesStarted();
        for (int i = 0; i < 100; ++i) {
            const QPointF at(strip.width() * (0.1 + 0.8 * i / 100.0), bar.lineY());
            QMouseEvent move(QEvent::MouseMove, at, strip.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(&strip, &move);
            QApplication::processEvents();
        }
        waitFor([&] { return open.window->model().decoding().empty(); });
        state.counters["decodesStarted"] = open.window->model().decodesStarted() - before;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakResidentMB"] = usage.ru_maxrss / 1024.0;
}
BENCHMARK(BM_HoverAcrossDots)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kessa

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    kessa::Design::registerFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
