// A rewriting dictation from samples to text, the way the program runs it, against the rewrite's
// deadline (DictationPipeline::rewriteDeadline, counted from the pipeline's start): the pipeline with
// the full-size random speech model recognising the samples on its own team, the context collector
// reading a chat window's tree, and the random Qwen3-0.6B rewriting on the program's shared automatic
// pool, its cache warmed for the mode as the program warms it.
// Random weights say nothing useful, so the text is scripted while the work is real: recognition runs
// on the samples and hands the pipeline a dictation of their length (150 words a minute), and the
// language model takes every forward pass a rewrite takes, its drafts accepted exactly where a model
// that answers with the tidied dictation would accept them.
// Arguments: seconds of speech, spinning processes beside it. Each case runs 15 dictations; "inside"
// counts those the pipeline rewrote within the deadline. Each rewrite is then run again uncancelled,
// so that recognition + context + the whole rewrite ("sum") can be set against the deadline where the
// pipeline gave up on it.
// Needs Qwen3's tokenizer (scripts/fetch-test-data.sh), so that prompts have their real length.
//   KESSA_MAX_ISA=avx2 taskset -c 4-7 build/bench/DictationRoadBench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Kessa/Bench/Bench.h"
#include "Kessa/Dictation/ContextCollector.h"
#include "Kessa/Engines/LanguageModel/LanguageModelEngine.h"
#include "Kessa/Engines/LanguageModel/LanguageModelRewriter.h"
#include "Kessa/Engines/LanguageModel/PromptLookup.h"
#include "Kessa/Engines/LanguageModel/Qwen3LanguageModel.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetModel.h"
#include "Kessa/Engines/Speech/VoiceDetector.h"
#include "Kessa/Platform/FakeDesktop.h"
#include "KessaCore/Pipeline/DictationPipeline.h"
#include "KessaCore/Pipeline/PromptBuilder.h"
#include "bench/BusyProcesses.h"
#include "bench/FullParakeetModel.h"
#include "engines/LanguageModel/RandomModelFolder.h"
#include "support/BuildPaths.h"

namespace kessa {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kRuns = 15;

// What the speaker says, fillers and all; a dictation takes its first words.
constexpr const char* kSpeech =
    "um so i think we should uh move the review to thursday afternoon because the numbers from finance are "
    "not in yet and i would rather show the final figures to the whole team so can you ask priya to book "
    "the big room from two to four and send everyone the agenda before wednesday evening thanks a lot and "
    "also remind ana that the release notes are due on monday";

std::string dictationOf(double seconds) {
    std::istringstream words(kSpeech);
    std::string text, word;
    for (int i = 0; i < int(seconds * 2.5) && words >> word; ++i) text += (i ? " " : "") + word;
    return text;
}

// The rewrite a good model gives: the fillers gone, a capital, a full stop.
std::string tidied(const std::string& dictation) {
    std::istringstream words(dictation);
    std::string text, word;
    while (words >> word)
        if (word != "um" && word != "uh") text += (text.empty() ? "" : " ") + word;
    if (!text.empty()) text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    return text + ".";
}

// Recognition's whole work on the samples (the voice gate, then the neural model), the dictation's
// text in place of what random weights recognise.
class SpeechWork final : public Transcriber {
  public:
    SpeechWork(const ParakeetModel& model, std::string text) : model_(model), text_(std::move(text)) {}
    std::string modelID() const override { return "parakeet-random"; }
    Transcript transcribe(const std::vector<float>& samples, const std::optional<std::string>&,
                          const TermsSupplier& terms) override {
        benchmark::DoNotOptimize(VoiceDetector().analyse(samples));
        if (terms) benchmark::DoNotOptimize(terms());
        benchmark::DoNotOptimize(model_.transcribe(samples.data(), samples.size()));
        return {text_, 0.9, {}};
    }

  private:
    const ParakeetModel& model_;
    std::string text_;
};

// The Qwen3 runtime with its own tokenizer, chat template, cache, prefill and forward passes, whose
// greedy choices are the scripted answer's tokens: generation takes the passes, and accepts the
// drafts, that a model giving this answer would.
class ScriptedAnswerModel final : public LanguageModel {
  public:
    explicit ScriptedAnswerModel(std::unique_ptr<Qwen3LanguageModel> inner) : inner_(std::move(inner)) {
        ends_ = inner_->model().config().endTokens;
        for (const char* end : {"<|im_end|>", "<|endoftext|>"})
            if (auto id = inner_->tokenId(end)) ends_.push_back(*id);
    }
    // The reply's text after the opening tag; set before each rewrite.
    void setAnswer(const std::string& text) {
        answer_ = inner_->encode(text + "</" + std::string(PromptBuilder::responseTag) + ">");
        answer_.push_back(ends_.back());
    }
    int answerTokens() const { return int(answer_.size()); }
    const PromptLookup::Result& lastDecoding() const { return last_; }
    // The prompt tokens the last generation fed, past the cached prefix.
    int lastFed() const { return fed_; }

    std::vector<int32_t> chatTokens(const std::string& system, const std::string& user) override {
        return inner_->chatTokens(system, user);
    }
    std::vector<int32_t> encode(const std::string& text) override { return inner_->encode(text); }
    std::optional<int32_t> tokenId(const std::string& token) override { return inner_->tokenId(token); }
    std::unique_ptr<TokenCache> newCache() override {
        return std::make_unique<Cache>(inner_->model().newCache());
    }
    void prefill(const std::vector<int32_t>& tokens, TokenCache& cache) override {
        inner_->model().forward(tokens.data(), int(tokens.size()), keyValues(cache), nullptr);
    }
    GenerationEnd generate(const std::vector<int32_t>& tokens, TokenCache& cache, int maxTokens,
                           const TokenSink& onToken) override {
        Qwen3Model& model = inner_->model();
        KeyValueCache& kv = keyValues(cache);
        std::vector<float> logits;
        fed_ = int(tokens.size());
        model.forward(tokens.data(), int(tokens.size()), kv, &logits);
        std::vector<int32_t> held;  // the answer's tokens fed so far
        last_ = PromptLookup::decode(
            tokens, answer_.front(), maxTokens, ends_,
            [&](const std::vector<int32_t>& fed) {
                model.forwardEach(fed.data(), int(fed.size()), kv, logits);
                benchmark::DoNotOptimize(logits.data());
                std::vector<int32_t> choices;
                for (int32_t token : fed) {
                    held.push_back(token);
                    const bool onAnswer =
                        held.size() < answer_.size() && std::equal(held.begin(), held.end(), answer_.begin());
                    choices.push_back(onAnswer ? answer_[held.size()] : ends_.back());
                }
                return choices;
            },
            [&](int count) {
                held.resize(held.size() - size_t(count));
                kv.trim(count);
            },
            [&](int32_t token) { return onToken(token, inner_->tokenizer().tokenBytes(token)); });
        return generationEnd(last_.end);
    }

  private:
    struct Cache final : TokenCache {
        explicit Cache(std::unique_ptr<KeyValueCache> held) : keyValues(std::move(held)) {}
        int size() const override { return keyValues->size(); }
        void trim(int count) override { keyValues->trim(count); }
        std::unique_ptr<KeyValueCache> keyValues;
    };
    static KeyValueCache& keyValues(TokenCache& cache) { return *dynamic_cast<Cache&>(cache).keyValues; }

    std::unique_ptr<Qwen3LanguageModel> inner_;
    std::vector<int32_t> ends_, answer_;
    PromptLookup::Result last_;
    int fed_ = 0;
};

// The random 0.6B with Qwen3's own tokenizer and chat template, written once per run.
struct ModelFolder {
    fs::path path;
    ModelFolder() {
        std::string pattern = (fs::temp_directory_path() / "kessa-road-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
        test::writeRandomModelFolder(path, test::RandomModelShape::qwen3_0_6b(), 1);
        const fs::path tokenizer = fs::path(kessa::test::paths::fetchedTestData) / "tokenizer-qwen3";
        for (const char* file : {"tokenizer.json", "tokenizer_config.json"})
            fs::copy_file(tokenizer / file, path / file, fs::copy_options::overwrite_existing);
    }
    ~ModelFolder() {
        std::error_code error;
        fs::remove_all(path, error);
    }
};

struct Engines {
    std::unique_ptr<ParakeetModel> speech = bench::fullModel(ParakeetPrecision::int8);
    ModelFolder folder;
    ScriptedAnswerModel* language = nullptr;  // owned by the rewriter
    std::shared_ptr<LanguageModelRewriter> rewriter;
    Mode mode;

    Engines() {
        rewriter = std::make_shared<LanguageModelRewriter>([this](const fs::path& path) {
            auto model = std::make_unique<ScriptedAnswerModel>(Qwen3LanguageModel::load(path));
            language = model.get();
            return model;
        });
        rewriter->load(folder.path, "qwen3-random");
        for (const Mode& m : Mode::defaults())
            if (m.key == "message") mode = m;
        rewriter->warm(PromptBuilder::instructions(mode));
    }
};

Engines& engines() {
    static Engines loaded;
    return loaded;
}

// The chat window the dictation goes into, as its accessibility tree shows it.
std::shared_ptr<FakeAccessibility> chatWindow(Destination& destination) {
    using A = AccessibleAttribute;
    auto tree = std::make_shared<FakeAccessibility>();
    const int window = tree->add(-1, {{A::role, "frame"}, {A::title, "design-review | Slack"}});
    const char* messages[] = {"Priya Raman: the finance numbers land on Wednesday",
                              "Ana Lopes: release notes draft is in the doc",
                              "Tom Becker: can we move the review?", "Priya Raman: big room is free at two",
                              "Ana Lopes: login bug fixed on staging"};
    for (int i = 0; i < 40; ++i) tree->add(window, {{A::role, "label"}, {A::title, messages[i % 5]}});
    const int field = tree->add(
        window,
        {{A::role, "text"}, {A::roleDescription, "text field"}, {A::placeholder, "Message #design-review"}});
    constexpr int32_t kPid = 4242;
    tree->setFocus(kPid, field, window);
    destination.pid = kPid;
    destination.bundleID = Bench::kDestinationBundleID;
    destination.appName = "Slack";
    destination.element = tree->element(field);
    destination.window = tree->element(window);
    return tree;
}

int64_t median(std::vector<int64_t> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void road(benchmark::State& state) {
    const double seconds = double(state.range(0));
    Engines& e = engines();
    const std::string dictation = dictationOf(seconds);
    e.language->setAnswer(tidied(dictation));
    const std::vector<float> samples = bench::speechLike(seconds);
    const auto transcriber = std::make_shared<SpeechWork>(*e.speech, dictation);
    const auto rewriter = LanguageModelEngine(e.rewriter).rewriter();
    Destination destination;
    const auto tree = chatWindow(destination);
    const auto sources = ContextCollector::Sources::needed(e.mode, false);
    const int64_t deadline = DictationPipeline::rewriteDeadline(seconds).count();

    std::vector<int64_t> totals, recognition, context, rewrite, wholeRewrite, sums;
    std::map<std::string, int> outcomes;
    int inside = 0, sumsInside = 0, passes = 0, fed = 0, cached = 0;
    const bench::BusyProcesses busy(int(state.range(1)));
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            // The program starts the reading when the recording starts; here it starts with the pipeline.
            const DictationPipeline pipeline(
                transcriber, rewriter,
                std::make_shared<ContextCollector>(destination, sources, std::nullopt, tree));
            const auto start = Clock::now();
            const PipelineResult result = pipeline.run(samples, e.mode, Settings{}, destination.app());
            const int64_t total =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            totals.push_back(total);
            recognition.push_back(result.timings.transcription);
            context.push_back(result.timings.context);
            rewrite.push_back(result.timings.rewrite);
            ++outcomes[Bench::outcomeLabel(result.outcome)];
            if (result.outcome.kind == Outcome::Kind::rewritten && total <= deadline) ++inside;
            // The same rewrite again, uncancelled, for its whole time even where the deadline cut it.
            if (result.prompt) {
                const auto again = Clock::now();
                e.rewriter->rewrite({result.prompt->system(), result.prompt->message()});
                const int64_t whole =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - again).count();
                wholeRewrite.push_back(whole);
                const int64_t sum = result.timings.transcription + result.timings.context + whole;
                sums.push_back(sum);
                if (sum <= deadline) ++sumsInside;
                passes = e.language->lastDecoding().steps;
                fed = e.language->lastFed();
                cached = e.rewriter->cacheState()->positions;
            }
        }
    }
    const Bench::Percentiles p = Bench::percentiles(totals);
    state.counters["deadline_ms"] = double(deadline);
    state.counters["total_p50_ms"] = double(p.p50);
    state.counters["total_p90_ms"] = double(p.p90);
    state.counters["recognition_ms"] = double(median(recognition));
    state.counters["context_ms"] = double(median(context));
    state.counters["rewrite_ms"] = double(median(rewrite));
    state.counters["inside"] = inside;
    if (!sums.empty()) {
        state.counters["whole_rewrite_ms"] = double(median(wholeRewrite));
        state.counters["sum_p50_ms"] = double(median(sums));
        state.counters["sum_inside"] = sumsInside;
    }
    state.counters["runs"] = double(totals.size());
    state.counters["answer_tokens"] = e.language->answerTokens();
    state.counters["passes"] = passes;
    state.counters["prompt_fed"] = fed;
    state.counters["prompt_cached"] = cached;
    std::string label;
    for (const auto& [outcome, count] : outcomes)
        label += (label.empty() ? "" : ", ") + outcome + " ×" + std::to_string(count);
    state.SetLabel(label);
}

BENCHMARK(road)
    ->ArgNames({"seconds", "busy"})
    ->ArgsProduct({{5, 10}, {0, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace kessa

BENCHMARK_MAIN();
