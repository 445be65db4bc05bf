// The tokenizer on one long piece (letters with no space between, as a crafted paste can hold): a
// tokenizer with every pair of letters as a merge, and Qwen3's own when KESSA_TEST_DATA names the
// folder scripts/fetch-test-data.sh fills (build/test-data).
//   KESSA_TEST_DATA=build/test-data build/bench/TokenizerBench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>

#include "Kessa/Engines/LanguageModel/BpeTokenizer.h"

namespace kessa {
namespace {

const BpeTokenizer& pairTokenizer() {
    static const std::unique_ptr<BpeTokenizer> tokenizer = [] {
        nlohmann::json vocabulary = nlohmann::json::object(), merges = nlohmann::json::array();
        int32_t id = 0;
        for (char a = 'a'; a <= 'z'; ++a) vocabulary[std::string(1, a)] = id++;
        for (char a = 'a'; a <= 'z'; ++a)
            for (char b = 'a'; b <= 'z'; ++b) {
                vocabulary[std::string{a, b}] = id++;
                merges.push_back(std::string{a, ' ', b});
            }
        const nlohmann::json json = {{"pre_tokenizer", {{"type", "Split"}, {"pattern", {{"Regex", "\\S+"}}}}},
                                     {"model", {{"type", "BPE"}, {"vocab", vocabulary}, {"merges", merges}}}};
        return BpeTokenizer::parse(json.dump());
    }();
    return *tokenizer;
}

const BpeTokenizer* qwenTokenizer() {
    static const std::unique_ptr<BpeTokenizer> tokenizer = []() -> std::unique_ptr<BpeTokenizer> {
        const char* folder = std::getenv("KESSA_TEST_DATA");
        if (!folder) return nullptr;
        const auto file = std::filesystem::path(folder) / "tokenizer-qwen3" / "tokenizer.json";
        return std::filesystem::exists(file) ? BpeTokenizer::load(file) : nullptr;
    }();
    return tokenizer.get();
}

std::string letters(size_t count) {
    std::mt19937 generator(26);
    std::uniform_int_distribution<int> pick(0, 25);
    std::string text;
    for (size_t i = 0; i < count; ++i) text += char('a' + pick(generator));
    return text;
}

void encodeLongPiece(benchmark::State& state, const BpeTokenizer* tokenizer) {
    if (!tokenizer) {
        state.SkipWithError("set KESSA_TEST_DATA to the folder holding tokenizer-qwen3");
        return;
    }
    const std::string text = letters(static_cast<size_t>(state.range(0)));
    size_t ids = 0;
    for (auto _ : state) {
        const auto encoded = tokenizer->encode(text);
        ids = encoded.size();
        benchmark::DoNotOptimize(encoded.data());
    }
    state.counters["ids"] = static_cast<double>(ids);
}

void BM_EncodeLongPiecePairMerges(benchmark::State& state) {
    encodeLongPiece(state, &pairTokenizer());
}
BENCHMARK(BM_EncodeLongPiecePairMerges)
    ->Arg(1 << 10)
    ->Arg(16 << 10)
    ->Arg(32 << 10)
    ->Unit(benchmark::kMillisecond);

void BM_EncodeLongPieceQwen(benchmark::State& state) {
    encodeLongPiece(state, qwenTokenizer());
}
BENCHMARK(BM_EncodeLongPieceQwen)->Arg(1 << 10)->Arg(16 << 10)->Arg(32 << 10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kessa

BENCHMARK_MAIN();
