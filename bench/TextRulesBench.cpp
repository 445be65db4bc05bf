// The text rules that run on every dictation, over a 5-minute dictation (about 750 words) and a
// light rewrite of it: clean-up with replacements, strict and transform validation, word error rate.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "KessaCore/TextRules/Cleanup.h"
#include "KessaCore/TextRules/EditValidator.h"
#include "KessaCore/TextRules/WordErrorRate.h"

namespace {

using namespace kessa;

constexpr size_t kDictationWords = 750;

const std::vector<std::string> kWords = {
    "we",      "should",  "meet",    "the",     "team",    "tomorrow", "about",   "budget", "and",
    "review",  "numbers", "because", "I",       "think",   "it",       "is",      "not",    "ready",
    "yet",     "so",      "let's",   "move",    "release", "to",       "next",    "week",   "after",
    "testing", "kessa",   "on",      "laptops", "don't",   "forget",   "invoice", "from",   "Anna",
    "client",  "wants",   "a",       "summary", "by",      "Friday",   "42",      "people", "café"};

struct Texts {
    std::string transcript;  // as heard: fillers, stumbles, loose punctuation
    std::string cleaned;
    std::string rewrite;  // punctuation and capitals tidied, one vocabulary word fixed
    std::vector<Replacement> replacements;
    std::vector<std::string> vocabulary;
};

const Texts& texts() {
    static const Texts built = [] {
        Texts t;
        std::mt19937 random(7);
        std::string heard, rewritten;
        bool sentenceStart = true;
        for (size_t i = 0; i < kDictationWords; ++i) {
            std::string word = kWords[random() % kWords.size()];
            if (random() % 23 == 0) heard += "um, ";
            if (random() % 31 == 0 && Cleanup::stumbleWords().contains(word)) heard += word + " ";
            heard += word;
            std::string tidy = word;
            if (sentenceStart && !tidy.empty() && tidy[0] >= 'a' && tidy[0] <= 'z')
                tidy[0] = char(tidy[0] - 32);
            rewritten += tidy;
            sentenceStart = false;
            if (i % 13 == 12) {
                heard += ".";
                rewritten += ".";
                sentenceStart = true;
            } else if (i % 7 == 6) {
                rewritten += ",";
            }
            heard += " ";
            rewritten += " ";
        }
        heard += "ask anna lisa for the cubernetes report.";
        rewritten += "Ask anna lisa for the Kubernetes report.";
        t.transcript = heard;
        t.replacements = {{"kessa", "Kessa"}, {"new york", "New York"}, {"gonna", "going to"},
                          {"lets", "let's"},  {"e mail", "email"},      {"cafe", "café"},
                          {"okay", "OK"},     {"git hub", "GitHub"},    {"wanna", "want to"},
                          {"pdf", "PDF"}};
        t.vocabulary = {"Kubernetes", "Anneliese", "Kessa", "GitHub"};
        t.cleaned = Cleanup::apply(t.transcript, t.replacements);
        t.rewrite = Cleanup::apply(rewritten, t.replacements);
        return t;
    }();
    return built;
}

void CleanUp(benchmark::State& state) {
    const Texts& t = texts();
    for (auto _ : state) benchmark::DoNotOptimize(Cleanup::apply(t.transcript, t.replacements));
}

void ValidateStrict(benchmark::State& state) {
    const Texts& t = texts();
    if (!EditValidator::validate(t.cleaned, t.rewrite, ValidationPolicy::strict, t.vocabulary, {})
             .isAccepted())
        state.SkipWithError(
            ("the rewrite should pass: " +
             EditValidator::validate(t.cleaned, t.rewrite, ValidationPolicy::strict, t.vocabulary, {}).reason)
                .c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(
            EditValidator::validate(t.cleaned, t.rewrite, ValidationPolicy::strict, t.vocabulary, {}));
}

void ValidateTransform(benchmark::State& state) {
    const Texts& t = texts();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            EditValidator::validate(t.cleaned, t.rewrite, ValidationPolicy::transform, t.vocabulary, {}));
}

void WordErrorRateOfRewrite(benchmark::State& state) {
    const Texts& t = texts();
    for (auto _ : state) benchmark::DoNotOptimize(WordErrorRate::rate(t.transcript, t.rewrite, true));
}

// What one rewritten dictation costs: clean-up, strict validation and the word error rate.
void WholeDictation(benchmark::State& state) {
    const Texts& t = texts();
    for (auto _ : state) {
        std::string cleaned = Cleanup::apply(t.transcript, t.replacements);
        benchmark::DoNotOptimize(
            EditValidator::validate(cleaned, t.rewrite, ValidationPolicy::strict, t.vocabulary, {}));
        benchmark::DoNotOptimize(WordErrorRate::rate(cleaned, t.rewrite, true));
    }
}

BENCHMARK(CleanUp)->Unit(benchmark::kMicrosecond);
BENCHMARK(ValidateStrict)->Unit(benchmark::kMicrosecond);
BENCHMARK(ValidateTransform)->Unit(benchmark::kMicrosecond);
BENCHMARK(WordErrorRateOfRewrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(WholeDictation)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
