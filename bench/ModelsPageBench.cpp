// The models page's main-thread cost of one poll outside an installation (status read, presence
// checks, entries, the unchanged-page test), on an empty data folder and with every model and both
// language models installed; and the size walk of a 2 GB language-model folder, which runs off the
// main thread. Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/ModelsPageBench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <fstream>

#include "Kessa/State/KessaModel.h"
#include "Kessa/Windows/ModelsPage.h"
#include "support/ModelFolders.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace kessa;

void fill(const fs::path& file) {
    test::writeFile(file, "x");
}

void poll(benchmark::State& state, bool installed) {
    test::TempFolder folder;
    const KessaHome home(folder.path());
    home.prepare();
    if (installed)
        test::installModelFiles(home, {"speech", "vad", "keywords", "speakers", RewriteModel::fast().id,
                                       RewriteModel::careful().id});
    KessaModel model(home, Settings(), {}, LoginItem(folder / "k.desktop", "/opt/kessa", "Kessa"));
    ModelsPage page(model, {[] {}, [] { return Engines::Status::ready(); },
                            [&] { return LocalModels(home, RewriteModel::fast().repo); }, nullptr});
    page.poll();
    while (page.walking()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    page.poll();
    for (auto _ : state) page.poll();
    if (page.walks() != 1) state.SkipWithError("a poll walked the folders");
}

void BM_PollEmpty(benchmark::State& state) {
    poll(state, false);
}
void BM_PollEverythingInstalled(benchmark::State& state) {
    poll(state, true);
}

// Four shards of 512 MB, allocated on disk without being written.
void BM_WalkTwoGigabytes(benchmark::State& state) {
    test::TempFolder folder;
    for (int i = 0; i < 4; ++i) {
        const fs::path shard = folder / ("model-0000" + std::to_string(i) + "-of-00004.safetensors");
        const int fd = ::open(shard.c_str(), O_CREAT | O_WRONLY, 0600);
        if (fd < 0 || ::posix_fallocate(fd, 0, 512LL << 20) != 0) {
            if (fd >= 0) ::close(fd);
            state.SkipWithError("the disk cannot hold 2 GB here");
            return;
        }
        ::close(fd);
    }
    for (const char* name : {"config.json", "tokenizer.json", "model.safetensors.index.json"})
        fill(folder / name);
    std::int64_t bytes = 0;
    for (auto _ : state) benchmark::DoNotOptimize(bytes = ModelsPage::size(folder.path()));
    state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_PollEmpty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PollEverythingInstalled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkTwoGigabytes)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
