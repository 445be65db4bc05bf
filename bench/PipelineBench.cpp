// Pipeline overhead with instant recogniser, rewriter and context: everything but the models.
#include <benchmark/benchmark.h>

#include "KessaCore/Pipeline/DictationPipeline.h"
#include "KessaCore/Pipeline/PromptBuilder.h"

namespace kessa {
namespace {

std::string speech(size_t words) {
    static const char* vocabulary[] = {"so", "we", "shipped", "the", "release", "on", "monday", "and", "then",
                                       "Anna", "fixed", "a", "login", "bug", "before", "lunch", "which", "was",
                                       "great", "news", "for", "everyone", "um", "in", "team"};
    std::string text;
    for (size_t i = 0; i < words; ++i) {
        if (i > 0) text += (i % 15 == 0) ? ". " : " ";
        text += vocabulary[(i * 7 + i / 3) % (sizeof vocabulary / sizeof *vocabulary)];
    }
    return text + ".";
}

class InstantTranscriber : public Transcriber {
public:
    explicit InstantTranscriber(std::string text) : text_(std::move(text)) {}
    std::string modelID() const override { return "instant"; }
    Transcript transcribe(const std::vector<float>&, const std::optional<std::string>&,
                          const TermsSupplier& terms) override {
        if (terms) benchmark::DoNotOptimize(terms());
        return {text_, 0.9, {}};
    }

private:
    std::string text_;
};

// Answers with the cleaned dictation it was given, so the validator does its full work.
class EchoRewriter : public Rewriter {
public:
    std::string modelID() const override { return "echo"; }
    bool isReady() const override { return true; }
    std::string rewrite(const Prompt& prompt, std::stop_token) override {
        return "<kessa_text>" + prompt.dictation.substr(std::string("DICTATION:\n").size()) + "</kessa_text>";
    }
};

class FixedContext : public ContextProvider {
public:
    DictationContext context(const Mode&) override {
        DictationContext c = DictationContext::now();
        c.screenWords = {"Anna", "release", "login"};
        c.screenNames = {"Anna"};
        return c;
    }
};

void runPipeline(benchmark::State& state) {
    const double seconds = static_cast<double>(state.range(0));
    const size_t words = static_cast<size_t>(seconds * 2.5);  // about 150 words a minute
    DictationPipeline pipeline(std::make_shared<InstantTranscriber>(speech(words)), std::make_shared<EchoRewriter>(),
                               std::make_shared<FixedContext>(), std::chrono::milliseconds(60'000));
    const std::vector<float> samples(static_cast<size_t>(seconds * 16000), 0.0f);
    Mode mode;
    for (const Mode& m : Mode::defaults())
        if (m.key == "message") mode = m;
    Settings settings;
    settings.vocabulary = {"Anneliese", "Kessa"};
    Outcome::Kind kind{};
    for (auto _ : state) {
        auto result = pipeline.run(samples, mode, settings, std::nullopt);
        kind = result.outcome.kind;
        benchmark::DoNotOptimize(result);
    }
    state.counters["words"] = static_cast<double>(words);
    state.SetLabel(std::string(kOutcomeKindTexts.text(kind)));
}
BENCHMARK(runPipeline)->Arg(10)->Arg(300)->Unit(benchmark::kMillisecond);

// A crafted clipboard: tags nested so that each removal joins the next one, about the given size in bytes.
void neutraliseNestedTags(benchmark::State& state) {
    const size_t depth = static_cast<size_t>(state.range(0)) / 12;
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += "<kessa_";
    text += "<kessa_text>";
    for (size_t i = 0; i < depth; ++i) text += "text>";
    for (auto _ : state) benchmark::DoNotOptimize(PromptBuilder::neutralized(text));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(neutraliseNestedTags)->Arg(4 << 10)->Arg(48 << 10)->Arg(96 << 10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kessa

BENCHMARK_MAIN();
