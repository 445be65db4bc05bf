// Speed of the language-model runtime on a model with Qwen3-0.6B's exact shapes and random 4-bit
// weights (speed does not depend on the values): decoding, prefill, and the typical rewrite — a
// 400-token prompt of which 300 are cached, then 60 generated tokens. Argument 0 is the program's own
// automatic pool (its team fitted to the load), other arguments a pool of that many threads.
// Decoding reads every weight once per token, so its floor is the weight bytes over the memory
// bandwidth: each decode run measures that bandwidth right after (a triad loop on the same pool) and
// reports its time per token as a ratio to the floor.
//   build/bench/LanguageModelBench
//   taskset -c 0,1 build/bench/LanguageModelBench --benchmark_filter='decode/0|typicalRewrite/0'
// Beside busy processes: typicalRewriteBeside, under taskset for the processors it may use.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <thread>

#include "Kessa/Engines/LanguageModel/BpeTokenizer.h"
#include "Kessa/Engines/LanguageModel/ChatTemplate.h"
#include "Kessa/Engines/LanguageModel/Half.h"
#include "Kessa/Engines/LanguageModel/PromptLookup.h"
#include "Kessa/Engines/LanguageModel/Qwen3Model.h"
#include "KessaCore/Pipeline/PromptBuilder.h"
#include "bench/BusyProcesses.h"
#include "engines/LanguageModel/RandomModelFolder.h"
#include "support/BuildPaths.h"

namespace kessa {
namespace {

// Written once per run into a temporary folder, removed at exit.
struct ModelFolder {
    std::filesystem::path path;
    ModelFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kessa-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
        test::writeRandomModelFolder(path, test::RandomModelShape::qwen3_0_6b(), 1);
    }
    ~ModelFolder() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
};

const std::filesystem::path& modelFolder() {
    static const ModelFolder folder;
    return folder.path;
}

struct Loaded {
    std::shared_ptr<ThreadPool> pool;
    std::unique_ptr<Qwen3Model> model;
};

Loaded& loadedFor(int threads) {
    static std::map<int, Loaded> models;
    Loaded& loaded = models[threads];
    if (!loaded.model) {
        loaded.pool = std::make_shared<ThreadPool>(threads);
        loaded.model = Qwen3Model::load(modelFolder(), loaded.pool);
    }
    return loaded;
}

Qwen3Model& modelFor(int threads) {
    return *loadedFor(threads).model;
}

// STREAM's triad, a = b + s·c, over arrays far larger than any cache, shared out on the pool as the
// model's loops are: the best of a few passes, in bytes per second (three arrays' bytes per pass).
double triadBandwidth(ThreadPool& pool) {
    constexpr size_t kCount = size_t(1) << 24;  // 128 MiB per array
    static std::vector<double> a(kCount, 0.0), b(kCount, 1.0), c(kCount, 2.0);
    constexpr int kChunk = 1 << 16;
    double best = 0;
    for (int pass = 0; pass < 6; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        pool.parallelFor(int(kCount / kChunk), 1, [&](int first, int last) {
            for (size_t i = size_t(first) * kChunk; i < size_t(last) * kChunk; ++i) a[i] = b[i] + 3.0 * c[i];
        });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::max(best, 3.0 * sizeof(double) * double(kCount) / seconds);
    }
    benchmark::DoNotOptimize(a.data());
    return best;
}

std::vector<int32_t> promptTokens(int count) {
    std::vector<int32_t> tokens(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) tokens[size_t(i)] = int32_t((i * 7919) % 150000);
    return tokens;
}

int threadsOf(const benchmark::State& state) {
    return int(state.range(0));
}

void decode(benchmark::State& state) {
    Loaded& loaded = loadedFor(threadsOf(state));
    Qwen3Model& model = *loaded.model;
    auto cache = model.newCache();
    const auto context = promptTokens(300);
    model.forward(context.data(), 300, *cache, nullptr);
    std::vector<float> logits;
    int32_t token = 42;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        model.forward(&token, 1, *cache, &logits);
        if (cache->size() > 400) cache->trim(100);
    }
    const double perToken = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                            double(std::max<int64_t>(1, state.iterations()));
    const double bandwidth = triadBandwidth(*loaded.pool);
    const double floor = double(model.weightBytes()) / bandwidth;
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::to_string(loaded.pool->threads()) + " threads");
    state.counters["tokens_per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["triad_GBps"] = bandwidth / 1e9;
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["ratio_to_floor"] = perToken / floor;
}

void prefill(benchmark::State& state) {
    Qwen3Model& model = modelFor(threadsOf(state));
    const auto prompt = promptTokens(400);
    std::vector<float> logits;
    for (auto _ : state) {
        auto cache = model.newCache();
        model.forward(prompt.data(), 400, *cache, &logits);
    }
    state.counters["tokens_per_second"] =
        benchmark::Counter(400.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// A prompt of range(0) new tokens after a cached prefix of range(1) tokens, as a rewrite feeds it,
// on a pool of range(2) threads (0: the automatic pool), logits of the last token included.
void prompt(benchmark::State& state) {
    Qwen3Model& model = modelFor(int(state.range(2)));
    const int fresh = int(state.range(0)), cached = int(state.range(1));
    const auto tokens = promptTokens(fresh + cached);
    auto cache = model.newCache();
    if (cached > 0) model.forward(tokens.data(), cached, *cache, nullptr);
    std::vector<float> logits;
    for (auto _ : state) {
        model.forward(tokens.data() + cached, fresh, *cache, &logits);
        cache->trim(fresh);
    }
    state.counters["tokens_per_second"] =
        benchmark::Counter(double(fresh) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// One pass of generation with drafts: range(0) tokens (the last drawn one and its draft) after a
// 300-token cache, every one's logits, on range(1) threads; what a pass costs beside a single token's.
void draftPass(benchmark::State& state) {
    Qwen3Model& model = modelFor(int(state.range(1)));
    const int fed = int(state.range(0));
    const auto tokens = promptTokens(300 + fed);
    auto cache = model.newCache();
    model.forward(tokens.data(), 300, *cache, nullptr);
    std::vector<float> logits;
    for (auto _ : state) {
        model.forwardEach(tokens.data() + 300, fed, *cache, logits);
        cache->trim(fed);
    }
}

// What a rewrite costs the model: the 100 prompt tokens after the warm 300-token prefix, 60 drawn
// tokens, and the roll-back to the prefix. With `promptEnd`, when the prompt was done.
void rewriteOnce(Qwen3Model& model, KeyValueCache& cache, const std::vector<int32_t>& prompt,
                 std::vector<float>& logits, std::chrono::steady_clock::time_point* promptEnd = nullptr) {
    model.forward(prompt.data() + 300, 100, cache, &logits);
    if (promptEnd) *promptEnd = std::chrono::steady_clock::now();
    for (int i = 0; i < 60; ++i) {
        const int32_t token = int32_t(std::max_element(logits.begin(), logits.end()) - logits.begin());
        model.forward(&token, 1, cache, &logits);
    }
    cache.trim(cache.size() - 300);
}

void typicalRewrite(benchmark::State& state) {
    Loaded& loaded = loadedFor(threadsOf(state));
    Qwen3Model& model = *loaded.model;
    const auto prompt = promptTokens(400);
    auto cache = model.newCache();
    model.forward(prompt.data(), 300, *cache, nullptr);
    std::vector<float> logits;
    for (auto _ : state) rewriteOnce(model, *cache, prompt, logits);
    // The team of the last loops, which an automatic pool fits to the load.
    state.counters["threads"] = loaded.pool->threads();
}

double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The typical rewrite 5 times beside range(0) spinning processes (on the same processors: children
// inherit the mask), on the automatic pool (range(1) = 0) or a pool of range(1) threads: its p50 and p90,
// the p50 of its prompt and of its decoding, and the processors' worth of time the process ran.
void typicalRewriteBeside(benchmark::State& state) {
    Loaded& loaded = loadedFor(int(state.range(1)));
    Qwen3Model& model = *loaded.model;
    const auto prompt = promptTokens(400);
    auto cache = model.newCache();
    model.forward(prompt.data(), 300, *cache, nullptr);
    std::vector<float> logits;
    std::vector<double> times, prompts, decodes;
    double wall = 0, processor = 0;
    auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
    {
        // Others run before the rewrite starts, as in use, where the pool sleeps between dictations. The
        // scheduler places a new process by what its processors ran just before, and under taskset
        // never moves it back: one started while a worker still spun after the last loop shared a
        // processor with the caller for good, where a pool of one had it to itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const bench::BusyProcesses busy(int(state.range(0)));
        for (auto _ : state) {
            for (int run = 0; run < 5; ++run) {
                const double ran = processSeconds();
                const auto start = std::chrono::steady_clock::now();
                std::chrono::steady_clock::time_point promptEnd;
                rewriteOnce(model, *cache, prompt, logits, &promptEnd);
                const auto end = std::chrono::steady_clock::now();
                times.push_back(ms(start, end));
                prompts.push_back(ms(start, promptEnd));
                decodes.push_back(ms(promptEnd, end));
                wall += times.back();
                processor += (processSeconds() - ran) * 1e3;
            }
        }
        state.counters["threads"] = loaded.pool->threads();
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    state.counters["prompt_p50_ms"] = median(prompts);
    state.counters["decode_p50_ms"] = median(decodes);
    state.counters["processors"] = processor / wall;
    std::sort(times.begin(), times.end());
    state.counters["p50_ms"] = times[times.size() / 2];
    state.counters["p90_ms"] = times[times.size() * 9 / 10];
}

// One thread, one 3072 × 1024 matrix (a feed-forward projection of the model) against 1 or 64 tokens,
// on each kernel path: multiply-accumulates per second.
void kernel(benchmark::State& state) {
    const KernelPath path = supportedKernelPaths()[size_t(state.range(0))];
    const int tokens = int(state.range(1)), rows = 3072, columns = 1024;
    test::RandomBits random(3);
    std::vector<uint8_t> packed(size_t(rows) * columns / 2);
    for (auto& byte : packed) byte = uint8_t(random.next());
    std::vector<uint16_t> scales(size_t(rows) * columns / 64, floatToBfloat16(0.01f)),
        biases(scales.size(), floatToBfloat16(-0.08f));
    const QuantizedMatrix w{packed.data(), scales.data(), biases.data(), true, rows, columns, 64};
    QuantizedActivations x;
    x.resize(tokens, columns);
    std::vector<float> values(columns);
    for (int t = 0; t < tokens; ++t) {
        for (auto& v : values) v = random.uniform() - 0.5f;
        x.quantize(t, values.data());
    }
    PanelMatrix panels(w);
    panels.pack(w, 0, panels.panels());
    const PanelKernel run = panelKernel(path);
    std::vector<float> out(size_t(tokens) * rows);
    for (auto _ : state) {
        for (int panel = 0; panel < panels.panels(); ++panel)
            run(panels, panel, x, 0, tokens, out.data(), size_t(rows));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(kernelPathName(path));
    state.counters["MACs"] = benchmark::Counter(double(rows) * columns * tokens * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

// How many forward passes drafts from the prompt save on realistic rewrites: the modes' own examples
// (and a few dictations like them), prompted as the program prompts them, tokenised by Qwen3's
// tokenizer, answered by a model that gives exactly the example's result. Needs the tokenizer that
// scripts/fetch-test-data.sh fetches. The argument is the most tokens a draft holds. Counters: tokens
// drawn, passes one at a time, passes with drafts, and tokens fed per pass with drafts.
void draftSteps(benchmark::State& state) {
    const std::filesystem::path folder =
        std::filesystem::path(kessa::test::paths::fetchedTestData) / "tokenizer-qwen3";
    if (!std::filesystem::exists(folder / "tokenizer.json")) {
        state.SkipWithError("Qwen3's tokenizer is not fetched; run scripts/fetch-test-data.sh.");
        return;
    }
    const auto tokenizer = BpeTokenizer::load(folder / "tokenizer.json");
    const ChatTemplate chat = ChatTemplate::fromFolder(folder);
    struct Rewrite {
        ModePreset preset;
        const char* dictation;
        const char* result;
    };
    const std::vector<Rewrite> rewrites = {
        {ModePreset::mail,
         "hey tom just checking if the contract is ready i need it signed by friday so we can start on the "
         "third "
         "of june thanks",
         "Hi Tom,\n\nJust checking whether the contract is ready. I need it signed by Friday so we can start "
         "on the "
         "third of June.\n\nThanks,"},
        {ModePreset::mail,
         "bonjour julie je ne pourrai pas venir à la réunion de jeudi est-ce qu'on peut la déplacer à lundi "
         "merci",
         "Bonjour Julie,\n\nJe ne pourrai pas venir à la réunion de jeudi. Est-ce qu'on peut la déplacer à "
         "lundi "
         "?\n\nMerci,"},
        {ModePreset::note,
         "notes from the call we ship on monday ana writes the release notes and i fix the login bug first",
         "Notes from the call\n- We ship on Monday.\n- Ana writes the release notes.\n- I fix the login bug "
         "first."},
        {ModePreset::message,
         "um so i think we should uh move the review to thursday afternoon because the the numbers from "
         "finance "
         "are not in yet and i'd rather show the final figures",
         "I think we should move the review to Thursday afternoon, because the numbers from finance are not "
         "in yet "
         "and I'd rather show the final figures."},
        {ModePreset::message,
         "can you send me the slides from yesterday's meeting and also the link to the recording i want to "
         "share "
         "them with priya before friday",
         "Can you send me the slides from yesterday's meeting, and also the link to the recording? I want to "
         "share "
         "them with Priya before Friday."},
    };
    DictationContext context;
    context.date = std::chrono::system_clock::from_time_t(1736937000);
    context.timeZone = "UTC";
    context.locale = "en_US";
    const std::vector<int32_t> ends = {*tokenizer->tokenId("<|im_end|>")};
    const int mostDrafted = int(state.range(0));
    int drawn = 0, plain = 0, drafted = 0, passTokens = 0;
    for (auto _ : state) {
        drawn = plain = drafted = passTokens = 0;
        for (const Rewrite& rewrite : rewrites) {
            Mode mode;
            mode.preset = rewrite.preset;
            const Prompt prompt = PromptBuilder::build(mode, context, rewrite.dictation, {});
            const std::string tag = "<" + std::string(PromptBuilder::responseTag) + ">";
            std::vector<int32_t> full =
                tokenizer->encode(chat.render(prompt.system(), prompt.message()) + tag);
            // The warm cache holds the instructions; drafts are looked up in what the rewrite feeds.
            const std::vector<int32_t> warm =
                tokenizer->encode(chat.render(prompt.system(), "SYSTEM CONTEXT:\n"));
            size_t kept = 0;
            while (kept < warm.size() && kept < full.size() && warm[kept] == full[kept]) ++kept;
            const std::vector<int32_t> feed(full.begin() + std::ptrdiff_t(kept), full.end());
            std::vector<int32_t> answer = tokenizer->encode(std::string(rewrite.result) + "</" +
                                                            std::string(PromptBuilder::responseTag) + ">");
            answer.push_back(ends[0]);
            std::vector<int32_t> held;
            const auto result = PromptLookup::decode(
                feed, answer[0], 1000, ends,
                [&](const std::vector<int32_t>& tokens) {
                    std::vector<int32_t> choices;
                    for (int32_t token : tokens) {
                        held.push_back(token);
                        const bool onAnswer = held.size() < answer.size() &&
                                              std::equal(held.begin(), held.end(), answer.begin());
                        choices.push_back(onAnswer ? answer[held.size()] : ends[0]);
                    }
                    return choices;
                },
                [&](int count) { held.resize(held.size() - size_t(count)); }, [](int32_t) { return true; },
                mostDrafted);
            drawn += result.drawn;
            plain += result.drawn;  // one pass after each drawn token, the last one's ending the turn
            drafted += result.steps;
            passTokens += result.steps + result.drafted;
        }
    }
    state.counters["tokens"] = drawn;
    state.counters["passes_one_at_a_time"] = plain;
    state.counters["passes_with_drafts"] = drafted;
    state.counters["passes_saved_percent"] = 100.0 * (plain - drafted) / std::max(1, plain);
    state.counters["tokens_per_pass"] = double(passTokens) / std::max(1, drafted);
}

BENCHMARK(draftSteps)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(8)->Iterations(1);
BENCHMARK(kernel)
    ->ArgsProduct({benchmark::CreateDenseRange(1, int64_t(supportedKernelPaths().size()) - 1, 1), {1, 64}})
    ->Unit(benchmark::kMillisecond);
// 0 stands for the default pool.
BENCHMARK(decode)
    ->Arg(0)
    ->Arg(2)
    ->Arg(4)
    ->Arg(6)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK(prefill)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(prompt)
    ->ArgsProduct({{100}, {300}, {0, 2, 4}})
    ->Args({400, 0, 4})
    ->Args({400, 0, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(draftPass)
    ->ArgsProduct({{1, 2, 3, 4}, {2, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(typicalRewrite)->Arg(0)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
// The automatic pool beside each count set by hand, at each load, one after the other so that both see
// the same machine.
BENCHMARK(typicalRewriteBeside)
    ->ArgNames({"busy", "threads"})
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (const int busy : {0, 2, 4})
            for (const int threads : {0, 1, 2, 3, 4}) b->Args({busy, threads});
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace kessa

BENCHMARK_MAIN();
