// The benchmark's pure rules: the command line, percentiles, limits, scores, labels, rows and report.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Kessa/Bench/Bench.h"
#include "KessaCore/TextRules/WordErrorRate.h"

namespace kessa {
namespace {

using Arguments = std::vector<std::string>;

std::string refusalOf(const Arguments& arguments) {
    const auto parsed = Bench::parseOptions(arguments);
    const auto* refusal = std::get_if<Bench::Refusal>(&parsed);
    return refusal ? refusal->message + " / " + std::to_string(refusal->exitCode) : "accepted";
}

Bench::Options optionsOf(const Arguments& arguments) {
    auto parsed = Bench::parseOptions(arguments);
    EXPECT_TRUE(std::holds_alternative<Bench::Options>(parsed)) << refusalOf(arguments);
    return std::holds_alternative<Bench::Options>(parsed) ? std::get<Bench::Options>(parsed)
                                                          : Bench::Options{};
}

TEST(BenchOptionsTest, RefusedCommandLinesPrintOneLineAndTheirCode) {
    const std::string usage = std::string(Bench::kUsage) + " / 64";
    const std::string repeats = std::string(Bench::kRepeatsMessage) + " / 64";
    const struct {
        Arguments arguments;
        std::string expected;
    } cases[] = {
        {{"kessa", "--bench"}, usage},
        {{"kessa", "--bench", "r"}, usage},
        {{"kessa", "--bench", "r", "--ids"}, usage},
        {{"kessa", "--ids", "a", "--bench"}, usage},
        {{"kessa", "--bench", "r", "--ids", ""}, usage},
        {{"kessa", "--bench", "r", "--ids", ",,,"}, usage},
        {{"kessa", "--bench", "r", "--ids", "a", "--repeats"}, repeats},
        {{"kessa", "--bench", "r", "--ids", "a", "--repeats", "0"}, repeats},
        {{"kessa", "--bench", "r", "--ids", "a", "--repeats", "-2"}, repeats},
        {{"kessa", "--bench", "r", "--ids", "a", "--repeats", "2.5"}, repeats},
        {{"kessa", "--bench", "r", "--ids", "a", "--repeats", "x"}, repeats},
        {{"kessa", "--bench", "r", "--ids", "a", "--repeats", ""}, repeats},
        {{"kessa", "--bench", "r", "--ids", "a", "--repeats", "+"}, repeats},
        {{"kessa", "--bench", "r", "--ids", "a", "--repeats", "4294967297"}, repeats},
        {{"kessa", "--bench", "r", "--ids", "a", "--repeats", "2147483648"}, repeats},
        {{"kessa", "--bench", "r", "--ids", "a", "--vocabulary"},
         std::string(Bench::kVocabularyMessage) + " / 64"},
        // The repeats come before the vocabulary, whatever the order on the line.
        {{"kessa", "--vocabulary", "--bench", "r", "--ids", "a", "--repeats", "0"}, repeats},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& argument : c.arguments) line += argument + " ";
        EXPECT_EQ(refusalOf(c.arguments), c.expected) << line;
    }
}

TEST(BenchOptionsTest, AcceptedCommandLinesGiveTheirValues) {
    const Bench::Options plain = optionsOf({"kessa", "--ids", "a,,b,", "--bench", "/r", "--ids", "ignored"});
    EXPECT_EQ(plain.recordings, "/r");
    EXPECT_EQ(plain.ids, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(plain.repeats, 5);
    EXPECT_FALSE(plain.vocabulary);
    EXPECT_FALSE(plain.languageModel);
    EXPECT_FALSE(plain.languageModelMissingValue);
    EXPECT_FALSE(plain.report);

    const Bench::Options full =
        optionsOf({"kessa", "--bench", "/r", "--ids", ",x, y,x", "--repeats", "+3", "--vocabulary",
                   "Kessa,,Qwen ", "--language-model", "/m/Qwen3-0.6B-4bit", "--json", "/out/report.json"});
    EXPECT_EQ(full.ids, (std::vector<std::string>{"x", " y", "x"}));
    EXPECT_EQ(full.repeats, 3);
    EXPECT_EQ(full.vocabulary, (std::vector<std::string>{"Kessa", "Qwen "}));
    EXPECT_EQ(full.languageModel, std::filesystem::path("/m/Qwen3-0.6B-4bit"));
    EXPECT_EQ(full.report, std::filesystem::path("/out/report.json"));

    EXPECT_EQ(optionsOf({"kessa", "--bench", "r", "--ids", "a", "--repeats", "2147483647"}).repeats,
              2147483647);
    // Left for later: the recordings and settings are read before this is refused.
    EXPECT_TRUE(
        optionsOf({"kessa", "--bench", "r", "--ids", "a", "--language-model"}).languageModelMissingValue);
    EXPECT_FALSE(optionsOf({"kessa", "--bench", "r", "--ids", "a", "--json"}).report);

    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const Bench::Options tilde =
        optionsOf({"kessa", "--bench", "~/clips", "--ids", "a", "--json", "~/r.json"});
    EXPECT_EQ(tilde.recordings, std::filesystem::path(std::string(home) + "/clips"));
    EXPECT_EQ(tilde.report, std::filesystem::path(std::string(home) + "/r.json"));
}

TEST(BenchRulesTest, PercentilesLimitsLabelsAndRows) {
    const struct {
        std::vector<int64_t> times;
        int64_t p50, p90;
    } percentiles[] = {
        {{7}, 7, 7},
        {{9, 4}, 9, 9},
        {{50, 10, 40, 20, 30}, 30, 50},
        {{10, 100, 20, 90, 30, 80, 40, 70, 50, 60}, 60, 90},
    };
    for (const auto& c : percentiles) {
        const auto measured = Bench::percentiles(c.times);
        EXPECT_EQ(measured.p50, c.p50) << c.times.size();
        EXPECT_EQ(measured.p90, c.p90) << c.times.size();
    }

    EXPECT_EQ(Bench::latencyLimit(false, 3), 400);
    EXPECT_EQ(Bench::latencyLimit(false, 60), 400);
    EXPECT_EQ(Bench::latencyLimit(true, 2), 2000);
    EXPECT_EQ(Bench::latencyLimit(true, 10), 2000);
    EXPECT_EQ(Bench::latencyLimit(true, 20), 2600);
    EXPECT_EQ(Bench::latencyLimit(true, 300), 4150);

    EXPECT_EQ(Bench::outcomeLabel(Outcome(Outcome::Kind::rewritten)), "rewritten");
    EXPECT_EQ(Bench::outcomeLabel(Outcome(Outcome::Kind::fallback, "the rewrite missed its deadline")),
              "fallback (the rewrite missed its deadline)");
    EXPECT_EQ(Bench::outcomeLabel(Outcome(Outcome::Kind::noVoice)), "noVoice");
    EXPECT_TRUE(Bench::isBroken("fallback (the rewrite missed its deadline)"));
    EXPECT_TRUE(Bench::isBroken("fallback (the language model is not loaded)"));
    EXPECT_TRUE(Bench::isBroken("failed"));
    EXPECT_FALSE(Bench::isBroken("fallback (the answer was empty)"));
    EXPECT_FALSE(Bench::isBroken("rewritten"));

    EXPECT_EQ(Bench::row("clip7", 2.46, {812, 1020}, 0.126, "rewritten"),
              "clip7                  2.5s     812    1020  0.13  rewritten");
    EXPECT_EQ(Bench::row("a-recording-name-of-25ch", 12.0, {5, 123456}, 1.5, "plain"),
              "a-recording-name-of-25ch  12.0s       5  123456  1.50  plain");
    // The header's columns line up with the row's.
    const std::string header = "clip                 audio   p50 ms  p90 ms  WER   outcome";
    const std::string row = Bench::row("x", 1, {1, 1}, 0, "plain");
    EXPECT_EQ(header.find("WER"), row.find("0.00"));
    EXPECT_EQ(header.find("outcome"), row.find("plain"));
}

TEST(BenchRulesTest, ModeVerdictWeighsWordsAndCountsBrokenRewrites) {
    // 0/10 and 7/25: exactly 0.20 in whole edits, where summing rate × words would overshoot.
    Bench::ModeTally exact;
    exact.addScore(0.0, 10);
    exact.addScore(7.0 / 25.0, 25);
    exact.addScore(1.0, 0);  // no reference: no weight
    exact.outcomes["rewritten"] = 3;
    EXPECT_TRUE(exact.passes());
    EXPECT_EQ(exact.summary(), (std::vector<std::string>{"aggregate WER without fillers 0.200 (limit 0.20)",
                                                         "every clip within its latency limit",
                                                         "  3 x rewritten", "broken rewrites: 0"}));

    Bench::ModeTally over;
    over.addScore(201.0 / 1000.0, 1000);
    EXPECT_FALSE(over.passes());

    Bench::ModeTally broken;
    broken.outcomes = {{"rewritten", 4}, {"fallback (the rewrite missed its deadline)", 2}, {"failed", 1}};
    broken.tooSlow = {"clip7 2480 ms > 2000 ms", "clip8 401 ms > 400 ms"};
    EXPECT_EQ(broken.brokenRewrites(), 3);
    EXPECT_FALSE(broken.passes());
    EXPECT_EQ(broken.summary(),
              (std::vector<std::string>{"aggregate WER without fillers 0.000 (limit 0.20)",
                                        "too slow: clip7 2480 ms > 2000 ms, clip8 401 ms > 400 ms",
                                        "  1 x failed", "  2 x fallback (the rewrite missed its deadline)",
                                        "  4 x rewritten", "broken rewrites: 3"}));

    Bench::ModeTally slowOnly;
    slowOnly.tooSlow = {"a 401 ms > 400 ms"};
    EXPECT_FALSE(slowOnly.passes());
    Bench::ModeTally empty;
    EXPECT_TRUE(empty.passes());
    EXPECT_EQ(empty.aggregate(), 0);
}

TEST(BenchRulesTest, ReportRowsHaveSortedKeysAndTypes) {
    const double wer = WordErrorRate::rate("send the report", "send a report", true);
    const nlohmann::json report = Bench::report(
        {{"message", "clip1", "rewritten", "Send a report.", "send a report", "", {812, 1020}, wer},
         {"note", "clip2", "fallback (x)", "", "", "<kessa_text>", {3, 4}, 0}});
    ASSERT_TRUE(report.is_array());
    ASSERT_EQ(report.size(), 2u);
    const std::string text = report.dump(2);
    EXPECT_EQ(text.substr(0, text.find("\"p50\"")),
              "[\n  {\n    \"answer\": \"\",\n    \"clip\": \"clip1\",\n    \"mode\": \"message\",\n"
              "    \"outcome\": \"rewritten\",\n    ");
    EXPECT_TRUE(report[0]["p50"].is_number_integer());
    EXPECT_EQ(report[0]["p90"], 1020);
    EXPECT_EQ(report[0]["raw"], "send a report");
    EXPECT_EQ(report[0]["text"], "Send a report.");
    EXPECT_DOUBLE_EQ(report[0]["wer"].get<double>(), 1.0 / 3.0);
    EXPECT_EQ(report[1]["answer"], "<kessa_text>");

    // A reply cut inside a character still gives a report, with the broken bytes replaced.
    const std::string broken =
        Bench::reportText({{"note", "c", "fallback (x)", "", "", "<kessa_text>ab\xE2\x82", {1, 1}, 0}});
    EXPECT_EQ(nlohmann::json::parse(broken)[0]["answer"], "<kessa_text>ab\uFFFD");
}

}  // namespace
}  // namespace kessa
