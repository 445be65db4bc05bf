// The history page's costly moments, offscreen, over 10,000 recordings (200 with audio, ten of them
// 5 minutes long), beside typing into a bare line edit in the same run: read the figures as ratios to
// it. The recordings are written once with the history store and kept in the build folder.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Kessa/Design/Design.h"
#include "Kessa/State/KessaModel.h"
#include "Kessa/Windows/HistoryPage.h"
#include "Kessa/Windows/MainView.h"
#include "Kessa/Windows/RecordingPlayer.h"
#include "KessaCore/History/HistoryStore.h"
#include "KessaCore/Model/ModeStore.h"
#include "support/BuildPaths.h"

namespace kessa {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr int kRecordings = 10'000;
constexpr int kWithAudio = 200;
constexpr int kLong = 10;

QApplication& application() {
    static int argc = 1;
    static char name[] = "HistoryPageBench";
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

double elapsedMs(steady_clock::time_point since) {
    return duration<double, std::milli>(steady_clock::now() - since).count();
}

struct Data {
    KessaHome home;
    std::unique_ptr<KessaModel> model;
    WindowNavigation navigation;
    WindowActions actions;
    std::string longID;

    explicit Data(const fs::path& root) : home(root) {
        home.prepare();
        const fs::path marker = root / "recordings.complete";
        if (!fs::exists(marker)) {
            fs::remove_all(home.recordings());
            const HistoryStore history(home);
            const auto now = time_point_cast<seconds>(system_clock::now());
            const char* words[] = {"budget",  "meeting", "café",   "Thursday",
                                   "invoice", "draft",   "résumé", "lunch"};
            for (int i = 0; i < kRecordings; ++i) {
                RecordingMeta meta;
                meta.date = now - minutes(i * 7);
                meta.id = RecordingMeta::newID(meta.date);
                meta.modeKey = "message";
                meta.modeName = "Message";
                meta.rawText = std::string("so um the ") + words[i % 8] + " for " + words[(i / 8) % 8] +
                               " is ready to send over today";
                meta.finalText = std::string("The ") + words[i % 8] + " for " + words[(i / 8) % 8] +
                                 " is ready to send over today.";
                meta.outcome = {Outcome::Kind::plain};
                meta.voiceModelID = "parakeet-ultra";
                std::vector<float> samples;
                if (i < kWithAudio) {
                    const int seconds = i < kLong ? 300 : 5;
                    samples.resize(static_cast<size_t>(seconds) * 16000);
                    for (size_t s = 0; s < samples.size(); ++s)
                        samples[s] = 0.3f * std::sin(static_cast<float>(s) * 0.03f);
                    meta.duration = seconds * 1000;
                }
                history.save(meta, samples, 16000);
            }
            std::ofstream(marker) << "done\n";
        }
        model = std::make_unique<KessaModel>(home, Settings(), ModeStore(home).load().modes);
        const auto revision = model->historyRevision();
        model->reloadHistory();
        while (model->historyRevision() == revision) QTest::qWait(10);
        longID = model->recordings().front().id;
    }
};

Data& data() {
    application();
    static Data& shared = *new Data(fs::path(kessa::test::paths::benchData));
    return shared;
}

// The main window on History, shown, and its page.
struct HistoryWindow {
    std::unique_ptr<MainView> view;
    HistoryPage* page;

    explicit HistoryWindow(Data& d) {
        d.navigation.go(WindowSection::history);
        view = std::make_unique<MainView>(*d.model, d.navigation, d.actions);
        view->show();
        QApplication::processEvents();
        page = view->page()->findChild<HistoryPage*>();
        if (!page) page = qobject_cast<HistoryPage*>(view->page());
    }
};

void BM_BareLineEditKeystroke(benchmark::State& state) {
    application();
    QLineEdit edit;
    edit.resize(300, 28);
    edit.show();
    for (auto _ : state) {
        QTest::keyClick(&edit, Qt::Key_A);
        if (edit.text().size() > 40) edit.clear();
        QApplication::processEvents();
        paint(edit);
    }
}
BENCHMARK(BM_BareLineEditKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenHistoryToFirstPaint(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        d.navigation.go(WindowSection::home);
        MainView view(*d.model, d.navigation, d.actions);
        view.show();
        const auto start = steady_clock::now();
        d.navigation.go(WindowSection::history);
        paint(view);
        state.SetIterationTime(elapsedMs(start) / 1000);
    }
}
BENCHMARK(BM_OpenHistoryToFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_QueryKeyByKey(benchmark::State& state) {
    Data& d = data();
    HistoryWindow window(d);
    MainView& view = *window.view;
    QTest::qWait(500);  // the index is built off the main thread
    const std::string query = "invoice";
    for (auto _ : state) {
        std::vector<double> keys;
        for (size_t length = 1; length <= query.size(); ++length) {
            const auto start = steady_clock::now();
            d.navigation.setHistoryQuery(query.substr(0, length));
            QApplication::processEvents();
            paint(view);
            keys.push_back(elapsedMs(start));
        }
        const auto start = steady_clock::now();
        d.navigation.setHistoryQuery("");
        QApplication::processEvents();
        paint(view);
        const double clearing = elapsedMs(start);
        std::sort(keys.begin(), keys.end());
        state.counters["p50_ms"] = keys[keys.size() / 2];
        state.counters["max_ms"] = keys.back();
        state.counters["clear_ms"] = clearing;
    }
}
BENCHMARK(BM_QueryKeyByKey)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ScrollFrame(benchmark::State& state) {
    Data& d = data();
    HistoryWindow window(d);
    MainView& view = *window.view;
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() + 120 > bar->maximum() ? 0 : bar->value() + 120);
        QApplication::processEvents();
        paint(*view.scrollArea()->viewport());
    }
}
BENCHMARK(BM_ScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenLongCard(benchmark::State& state) {
    Data& d = data();
    HistoryWindow window(d);
    MainView& view = *window.view;
    HistoryPage* page = window.page;
    for (auto _ : state) {
        const auto start = steady_clock::now();
        page->cardTapped(d.longID);
        paint(view);
        const double mainThread = elapsedMs(start);
        RecordingPlayerBar* bar = page->openCard()->playerBar();
        while (bar->peaks().empty()) QTest::qWait(1);
        state.counters["main_ms"] = mainThread;
        state.counters["outline_ms"] = elapsedMs(start);
        page->cardTapped(d.longID);
    }
}
BENCHMARK(BM_OpenLongCard)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_DeleteOneUntilRedrawn(benchmark::State& state) {
    Data& d = data();
    HistoryWindow window(d);
    MainView& view = *window.view;
    HistoryPage* page = window.page;
    for (auto _ : state) {
        const RecordingMeta victim = d.model->recordings().back();
        const auto revision = d.model->historyRevision();
        const auto start = steady_clock::now();
        page->remove({victim.id});
        while (d.model->historyRevision() == revision) QTest::qWait(1);
        paint(view);
        state.SetIterationTime(elapsedMs(start) / 1000);
        // Put it back for the next round.
        HistoryStore(d.home).save(victim, {}, 16000);
        d.model->added(victim);
    }
}
BENCHMARK(BM_DeleteOneUntilRedrawn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
}  // namespace kessa

BENCHMARK_MAIN();
