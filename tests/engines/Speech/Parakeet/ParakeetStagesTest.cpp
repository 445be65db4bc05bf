// Each stage of the runtime against the float64 reference, on the reference's small random models.
#include <gtest/gtest.h>

#include <cmath>

#include "Kessa/Engines/Speech/Parakeet/ParakeetModel.h"
#include "engines/Speech/Parakeet/ParakeetOracle.h"

namespace kessa {
namespace {

using test::oracleCase;
using test::oracleFolder;

const std::vector<std::string> kCases = {"speech", "odd", "long", "one-frame", "under-a-frame", "empty",
                                         "thirty-seconds", "five-minutes"};

// Float unless asked: the float path must match the reference to rounding, the default (8-bit) path
// within its own bound.
const ParakeetModel& model(const std::string& type = "f32", ParakeetPrecision precision = ParakeetPrecision::float32) {
    static std::map<std::pair<std::string, ParakeetPrecision>, std::unique_ptr<ParakeetModel>> models;
    auto& slot = models[{type, precision}];
    if (!slot) slot = ParakeetModel::load(oracleFolder() / ("model-" + type), precision);
    return *slot;
}

const ParakeetModel& defaultModel() {
    static const auto loaded = ParakeetModel::load(oracleFolder() / "model-f32");
    return *loaded;
}

class ParakeetStages : public ::testing::TestWithParam<std::string> {};

TEST_P(ParakeetStages, FeaturesMatchTheReference) {
    const auto c = oracleCase(GetParam());
    const ParakeetMatrix features = model().features(c.samples.data(), c.samples.size());
    ASSERT_EQ(features.rows, c.frames);
    ASSERT_EQ(features.rows, int(c.samples.size() / 160));
    ASSERT_EQ(features.values.size(), c.features.size());
    double worst = 0;
    for (size_t i = 0; i < c.features.size(); ++i) worst = std::max(worst, std::abs(features.values[i] - c.features[i]));
    EXPECT_LT(worst, 2e-3);
}

TEST_P(ParakeetStages, EncoderRowsMatchTheReference) {
    const auto c = oracleCase(GetParam());
    const ParakeetMatrix rows = model().encode(c.featureMatrix(model().config().melBins));
    ASSERT_EQ(rows.rows, c.rowCount);
    ASSERT_EQ(rows.values.size(), c.rows.size());
    if (!c.rows.empty()) {
        EXPECT_LT(test::relativeError(rows.values, c.rows), 1e-4);
    }
    const ParakeetMatrix quantised = defaultModel().encode(c.featureMatrix(model().config().melBins));
    ASSERT_EQ(quantised.values.size(), c.rows.size());
    if (!c.rows.empty()) {
        const double error = test::relativeError(quantised.values, c.rows);
        EXPECT_LT(error, 3e-2) << "the 8-bit encoder";
        EXPECT_GT(error, 1e-4) << "the default encoder is the 8-bit one";
    }
}

TEST_P(ParakeetStages, TokensAndDurationsMatchTheReference) {
    const auto c = oracleCase(GetParam());
    const auto tokens = model().decode(c.rowMatrix());
    ASSERT_EQ(tokens.size(), c.tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].id, c.tokens[i].id) << i;
        EXPECT_EQ(tokens[i].frame, c.tokens[i].frame) << i;
        EXPECT_EQ(tokens[i].duration, c.tokens[i].duration) << i;
        EXPECT_NEAR(tokens[i].confidence, c.tokens[i].confidence, 1e-4) << i;
    }
}

TEST_P(ParakeetStages, SamplesToTextMatchesTheReferenceInEveryFileType) {
    const auto c = oracleCase(GetParam());
    const ParakeetResult f32 = model("f32").transcribe(c.samples.data(), c.samples.size());
    EXPECT_EQ(f32.text, c.text);
    ASSERT_EQ(f32.tokens.size(), c.tokens.size());
    for (size_t i = 0; i < c.tokens.size(); ++i) EXPECT_EQ(f32.tokens[i].id, c.tokens[i].id) << i;
    // The three files hold the same values, so every stage gives the same result; only the sums'
    // order may differ, where the load on the machine gave this run another team of threads.
    for (const std::string type : {"f16", "bf16"}) {
        const ParakeetResult other = model(type).transcribe(c.samples.data(), c.samples.size());
        ASSERT_EQ(other.tokens.size(), f32.tokens.size()) << type;
        for (size_t i = 0; i < f32.tokens.size(); ++i) {
            EXPECT_EQ(other.tokens[i].id, f32.tokens[i].id) << type << " " << i;
            EXPECT_EQ(other.tokens[i].frame, f32.tokens[i].frame) << type << " " << i;
            EXPECT_EQ(other.tokens[i].duration, f32.tokens[i].duration) << type << " " << i;
            EXPECT_NEAR(other.tokens[i].confidence, f32.tokens[i].confidence, 1e-5) << type << " " << i;
        }
        EXPECT_EQ(other.text, f32.text) << type;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, ParakeetStages, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

TEST(ParakeetReference, DecodesAMixOfTokensAndBlanksWithEveryDuration) {
    // Guards the reference itself: a model that decodes nothing would make the comparisons empty.
    const auto entry = test::oracleIndex()["cases"]["speech"];
    EXPECT_GE(entry["tokens"].size(), 5u);
    EXPECT_GE(entry["blanks"].get<int>(), 5);
    EXPECT_EQ(entry["durations"], nlohmann::json::array({0, 1, 2, 3, 4}));
}

// The tokens as the model's SentencePiece tokenizer spells them, text and words from one table.
TEST(ParakeetWords, SpellThePiecesAsTheTokenizerDefinesThem) {
    // Pieces by number: a vocabulary shaped like the real ones, with control and byte pieces.
    const std::vector<std::string> vocabulary = {
        "<unk>", "\u2581he", "llo", "\u2581", "world", ".", "\u2581a", "<0xC3>", "<0xA9>", "\u2581caf",
        "<0xFF>", "a\u2581b", "<s>", "<0xE2>", "<0x82>", "<0xAC>", "\u2581\u2581x", "<0x41>", "<0xe9>"};
    struct Case {
        const char* name;
        std::vector<int> ids;
        std::string text;
        std::vector<std::string> words;
    };
    const std::vector<Case> cases = {
        {"word marks", {1, 2, 3, 4, 5, 6}, "hello world. a", {"hello", "world.", "a"}},
        {"the first token opens a word without a mark", {2, 1, 2}, "llo hello", {"llo", "hello"}},
        {"control pieces give no text", {0, 1, 0, 2, 12, 6, 0}, "hello a", {"hello", "a"}},
        {"a control piece alone", {0, 12}, "", {}},
        {"byte pieces join into UTF-8", {9, 7, 8}, "caf\u00e9", {"caf\u00e9"}},
        {"a three-byte character", {9, 13, 14, 15, 6}, "caf\u20ac a", {"caf\u20ac", "a"}},
        {"a byte that fits no character", {9, 10, 6}, "caf\uFFFD a", {"caf\uFFFD", "a"}},
        {"a character cut short", {9, 7, 6}, "caf\uFFFD a", {"caf\uFFFD", "a"}},
        {"a control piece inside a byte run", {9, 7, 0, 8}, "caf\u00e9", {"caf\u00e9"}},
        {"bytes that open the text", {7, 8, 6}, "\u00e9 a", {"\u00e9", "a"}},
        {"an inner mark is a space for both", {1, 11, 4}, "hea bworld", {"hea", "bworld"}},
        {"two marks make one space", {1, 16}, "he x", {"he", "x"}},
        {"a lone mark before a continuation", {3, 4}, "world", {"world"}},
        {"lower-case hex is no byte piece", {1, 18}, "he", {"he"}},
        {"a plain byte", {1, 17}, "heA", {"heA"}},
        {"nothing", {}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ParakeetToken> tokens;
        for (size_t i = 0; i < c.ids.size(); ++i) tokens.push_back({c.ids[i], int(i), 1, 1.0});
        EXPECT_EQ(tokenText(tokens, vocabulary), c.text);
        std::vector<std::string> words;
        for (const SpeechWord& word : tokenWords(tokens, vocabulary, 0.08)) words.push_back(word.text);
        EXPECT_EQ(words, c.words);
    }
}

TEST(ParakeetWords, TakeTheirTimesAndConfidenceFromTheirTokens) {
    const std::vector<std::string> vocabulary = {"\u2581he", "llo", "\u2581", "world", ".", "\u2581a",
                                                 "<unk>", "a\u2581b", "<0xC3>", "<0xA9>"};
    const std::vector<ParakeetToken> tokens = {
        {1, 0, 1, 0.9}, {0, 2, 1, 0.8}, {1, 3, 2, 0.7}, {2, 6, 0, 0.6}, {3, 6, 3, 0.95}, {4, 9, 1, 0.5},
        {6, 11, 1, 0.1}, {5, 12, 0, 1}, {7, 13, 2, 0.4}, {8, 16, 1, 0.3}, {9, 17, 2, 0.2}};
    const auto words = tokenWords(tokens, vocabulary, 0.08);
    ASSERT_EQ(words.size(), 5u);
    EXPECT_EQ(words[1].text, "hello");
    EXPECT_DOUBLE_EQ(words[1].start, 2 * 0.08);
    EXPECT_DOUBLE_EQ(words[1].end, 5 * 0.08);
    EXPECT_DOUBLE_EQ(words[1].confidence, 0.7);
    EXPECT_EQ(words[2].text, "world.") << "a lone mark opens the word it comes before";
    EXPECT_DOUBLE_EQ(words[2].start, 6 * 0.08);
    EXPECT_DOUBLE_EQ(words[2].end, 10 * 0.08);
    EXPECT_DOUBLE_EQ(words[2].confidence, 0.5) << "the control piece's confidence counts for no word";
    EXPECT_EQ(words[3].text, "aa");
    EXPECT_DOUBLE_EQ(words[3].start, 12 * 0.08);
    EXPECT_DOUBLE_EQ(words[3].end, 15 * 0.08);
    // The word an inner mark opens takes its token's time, and the byte pieces after it.
    EXPECT_EQ(words[4].text, "b\u00e9");
    EXPECT_DOUBLE_EQ(words[4].start, 13 * 0.08);
    EXPECT_DOUBLE_EQ(words[4].end, 19 * 0.08);
    EXPECT_DOUBLE_EQ(words[4].confidence, 0.2);
}

}  // namespace
}  // namespace kessa
