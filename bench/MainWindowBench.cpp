// The main window's costly moments, offscreen, beside a bare window of the same size drawn in the
// same run (read the figures as ratios to it): the meetings page with 500 meetings, from opening the
// section to the first paint, and a reload at a revision bump while one line is live; Home with
// 10,000 recordings, opening it and repainting its statistics card. The recordings are written once
// with the history store and kept in the build folder.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Kessa/Design/Design.h"
#include "Kessa/State/KessaModel.h"
#include "Kessa/Windows/HomePage.h"
#include "Kessa/Windows/MainView.h"
#include "Kessa/Windows/MeetingsPage.h"
#include "KessaCore/History/HistoryStore.h"
#include "KessaCore/Meetings/Store/MeetingStore.h"
#include "KessaCore/Model/ModeStore.h"
#include "app/Meetings/ScriptedMeetingRecorder.h"
#include "support/BuildPaths.h"

namespace kessa {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr int kMeetings = 500;
constexpr int kRecordings = 10'000;

QApplication& application() {
    static int argc = 1;
    static char name[] = "MainWindowBench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit Qt's own storage is gone before a static application would go.
    static QApplication& app = *new QApplication(argc, argv);
    static const int fonts = Design::registerFonts();
    (void)fonts;
    return app;
}

void paint(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    widget.render(&painter);
}

// A data folder of its own: the history of 10,000 recordings, made once and kept.
struct Data {
    KessaHome home;
    std::unique_ptr<KessaModel> model;
    std::unique_ptr<MeetingStore> store;
    std::unique_ptr<test::ScriptedMeetingRecorder> recorder;
    WindowNavigation navigation;
    WindowActions actions;

    explicit Data(const fs::path& root) : home(root) {
        home.prepare();
        const fs::path marker = root / "recordings.complete";
        if (!fs::exists(marker)) {
            fs::remove_all(home.recordings());
            const HistoryStore history(home);
            const std::vector<float> samples(160, 0.0f);
            const auto now = time_point_cast<seconds>(system_clock::now());
            for (int i = 0; i < kRecordings; ++i) {
                RecordingMeta meta;
                meta.date = now - minutes(i * 7);
                meta.id = RecordingMeta::newID(meta.date);
                meta.modeKey = "message";
                meta.modeName = "Message";
                meta.finalText = "A dictated sentence of about ten words for the figures.";
                meta.rawText = meta.finalText;
                meta.outcome = {Outcome::Kind::plain};
                meta.duration = 4000;
                meta.bundleID = "app." + std::to_string(i % 40);
                meta.voiceModelID = "parakeet-ultra";
                history.save(meta, samples, 16000);
            }
            std::ofstream(marker) << "done\n";
        }
        model =
            std::make_unique<KessaModel>(home, Settings(), ModeStore(home).load().modes,
                                         LoginItem(root / "autostart.desktop", "/usr/bin/kessa", "Kessa"));
        model->reloadHistory();
        while (model->recordings().size() < static_cast<size_t>(kRecordings)) QApplication::processEvents();

        fs::remove_all(MeetingStore::folder(home));
        store = std::make_unique<MeetingStore>(home, false, true);
        const auto now = time_point_cast<seconds>(system_clock::now());
        for (int i = 0; i < kMeetings; ++i) {
            const std::string id =
                store->createMeeting("us.zoom.Zoom", "Meeting " + std::to_string(i), now - hours(i + 1));
            store->setState(MeetingState::done, id, 1000 * 60 * 30);
        }
        const std::string live = store->createMeeting("us.zoom.Zoom", "Live", now);
        recorder = std::make_unique<test::ScriptedMeetingRecorder>(*store);
        recorder->setState(AbstractMeetingRecorder::State::recording(live, now));
        actions.meetings = recorder.get();
    }
};

Data& data() {
    application();
    // Left to the end of the process: its Qt objects must not outlive the application object.
    static Data* shared = new Data(fs::path(kessa::test::paths::benchData));
    return *shared;
}

void BareWindow(benchmark::State& state) {
    application();
    QWidget window;
    window.setFixedSize(MainView::kWidth, MainView::kHeight);
    window.show();
    for (auto _ : state) paint(window);
}

// From choosing the section (coming from Sound) to the first paint of the window.
void openToFirstPaint(benchmark::State& state, WindowSection section) {
    Data& d = data();
    MainView view(*d.model, d.navigation, d.actions);
    view.show();
    for (auto _ : state) {
        state.PauseTiming();
        d.navigation.go(WindowSection::sound);
        QApplication::processEvents();
        state.ResumeTiming();
        d.navigation.go(section);
        paint(view);
    }
}

void MeetingsOpenToFirstPaint(benchmark::State& state) {
    openToFirstPaint(state, WindowSection::meetings);
}

void MeetingsReloadWithALiveLine(benchmark::State& state) {
    Data& d = data();
    MainView view(*d.model, d.navigation, d.actions);
    d.navigation.go(WindowSection::meetings);
    view.show();
    auto* page = qobject_cast<MeetingsPage*>(view.page());
    for (auto _ : state) {
        d.recorder->bumpRevision();
        page->list()->viewport()->repaint();
    }
}

void HomeOpen(benchmark::State& state) {
    openToFirstPaint(state, WindowSection::home);
}

void HomeStatsCardRepaint(benchmark::State& state) {
    Data& d = data();
    MainView view(*d.model, d.navigation, d.actions);
    d.navigation.go(WindowSection::home);
    view.show();
    auto* page = qobject_cast<HomePage*>(view.page());
    for (auto _ : state) paint(*page->statsCard());
}

BENCHMARK(BareWindow)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(MeetingsOpenToFirstPaint)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(MeetingsReloadWithALiveLine)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(HomeOpen)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(HomeStatsCardRepaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace kessa

BENCHMARK_MAIN();
