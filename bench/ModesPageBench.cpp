// The mode editor's main-thread cost of one keystroke in the instructions field, until the mode file
// is saved and the modes reloaded, with 5 and with 50 modes; a keystroke in a plain line edit as the
// yardstick; and a redraw of the modes list with ten cards of three icons each.
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/ModesPageBench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "Kessa/State/KessaModel.h"
#include "Kessa/Windows/ModeEditor.h"
#include "Kessa/Windows/ModesPage.h"
#include "Kessa/Windows/WindowNavigation.h"
#include "KessaCore/Model/ModeStore.h"
#include "support/TestSupport.h"

namespace {

using namespace kessa;

struct Bench {
    explicit Bench(int modes) {
        home.prepare();
        ModeStore store(home);
        std::vector<Mode> all = store.load().modes;
        for (int i = static_cast<int>(all.size()); i < modes; ++i) {
            Mode mode = Mode::defaults()[1];
            mode.key = "bench-" + std::to_string(i);
            mode.name = "Bench " + std::to_string(i);
            mode.activationApps = {"Files", "Terminal", "Text Editor"};
            store.save(mode);
        }
        model = std::make_unique<KessaModel>(home, Settings(), store.load().modes,
                                             LoginItem(folder / "k.desktop", "/opt/kessa", "Kessa"));
    }
    test::TempFolder folder;
    KessaHome home{folder / "home"};
    std::unique_ptr<KessaModel> model;
    WindowNavigation navigation;
};

void keystroke(benchmark::State& state) {
    Bench bench(static_cast<int>(state.range(0)));
    ModesPage page(*bench.model, bench.navigation, {});
    page.resize(600, 900);
    page.show();
    bench.navigation.setEditingModeKey("message");
    QPlainTextEdit* field = page.editor()->instructionsField();
    field->setFocus();
    for (auto _ : state) QTest::keyClick(field, Qt::Key_A);
    if (bench.model->problem()) state.SkipWithError(bench.model->problem()->c_str());
}

void BM_InstructionsKeystroke(benchmark::State& state) {
    keystroke(state);
}

void BM_PlainLineEditKeystroke(benchmark::State& state) {
    QLineEdit field;
    field.show();
    field.setFocus();
    for (auto _ : state) {
        QTest::keyClick(&field, Qt::Key_A);
        if (field.text().size() > 1000) field.clear();
    }
}

void BM_ListRedrawTenCards(benchmark::State& state) {
    Bench bench(10);
    while (bench.model->modes().size() > 10) bench.model->remove(bench.model->modes().front());
    ModesPage page(*bench.model, bench.navigation, {});
    page.resize(600, 700);
    page.show();
    QApplication::processEvents();
    QImage image(page.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        page.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}

BENCHMARK(BM_InstructionsKeystroke)->Arg(5)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLineEditKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListRedrawTenCards)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
