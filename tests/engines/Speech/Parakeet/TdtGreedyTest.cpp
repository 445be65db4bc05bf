// The decoding rules on scripted scores: which token and duration win, when the frame moves, and when
// the prediction network is fed.
#include "Kessa/Engines/Speech/Parakeet/TdtGreedy.h"

#include <gtest/gtest.h>

#include <functional>

namespace kessa {
namespace {

constexpr int kVocabulary = 3;  // tokens 0..2, blank 3
const std::vector<int> kDurations = {0, 1, 2, 3, 4};

// One step's choice: a token (kVocabulary for the blank) and a duration index.
struct Choice {
    int token;
    int duration;
};

// Scores that pick what `script` says for (frame, tokens emitted so far), and log every call.
struct ScriptedScores {
    std::function<Choice(int frame, int emitted)> script;
    std::vector<int> emitted;
    std::vector<int> framesScored;
    std::vector<float> values = std::vector<float>(kVocabulary + 1 + kDurations.size());

    const float* logits(int frame) {
        framesScored.push_back(frame);
        const Choice choice = script(frame, int(emitted.size()));
        std::fill(values.begin(), values.end(), 0.0f);
        values[choice.token] = 5.0f;
        values[kVocabulary + 1 + choice.duration] = 1.0f;
        return values.data();
    }
    void emit(int token) { emitted.push_back(token); }
};

struct GreedyCase {
    const char* name;
    int frames;
    int maxSymbols;
    std::function<Choice(int, int)> script;
    std::vector<ParakeetToken> tokens;  // confidences are not compared
    size_t scored;                      // joint evaluations
};

class TdtGreedyRules : public ::testing::TestWithParam<GreedyCase> {};

TEST_P(TdtGreedyRules, FollowTheScript) {
    const GreedyCase& c = GetParam();
    ScriptedScores scores{c.script, {}, {}};
    auto tokens = tdtGreedy(c.frames, kVocabulary, kDurations, c.maxSymbols, scores);
    for (auto& token : tokens) {
        EXPECT_GT(token.confidence, 0.0);
        EXPECT_LE(token.confidence, 1.0);
        token.confidence = 0;
    }
    EXPECT_EQ(tokens, c.tokens);
    EXPECT_EQ(scores.framesScored.size(), c.scored);
    // The prediction network hears exactly the emitted tokens, in order; never a blank.
    std::vector<int> ids;
    for (const auto& token : tokens) ids.push_back(token.id);
    EXPECT_EQ(scores.emitted, ids);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TdtGreedyRules,
    ::testing::Values(
        GreedyCase{"NoFrames", 0, 10, [](int, int) { return Choice{0, 1}; }, {}, 0},
        GreedyCase{"BlankWithDurationZeroMovesOnAfterMaxSymbols", 3, 4, [](int, int) { return Choice{kVocabulary, 0}; },
                   {}, 12},
        GreedyCase{"TokensOnOneFrameStopAtMaxSymbols", 2, 3, [](int, int) { return Choice{1, 0}; },
                   {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0}}, 6},
        GreedyCase{"AJumpPastTheEndEnds", 5, 10, [](int frame, int) { return Choice{frame == 0 ? 2 : kVocabulary, 4}; },
                   {{2, 0, 4, 0}}, 2},
        GreedyCase{"ADurationMovesTheFrameAndResetsTheCount", 6, 2,
                   [](int frame, int emitted) {
                       // A token that stays, a blank that moves two, then a token a frame.
                       if (frame == 0) return emitted < 1 ? Choice{0, 0} : Choice{kVocabulary, 2};
                       return Choice{emitted % kVocabulary, 1};
                   },
                   {{0, 0, 0, 0}, {1, 2, 1, 0}, {2, 3, 1, 0}, {0, 4, 1, 0}, {1, 5, 1, 0}}, 6},
        GreedyCase{"ABlankKeepsWhatTheNetworkHeard", 4, 10,
                   [](int frame, int emitted) { return Choice{frame % 2 ? kVocabulary : emitted, 1}; },
                   {{0, 0, 1, 0}, {1, 2, 1, 0}}, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TdtGreedy, TiesGoToTheFirstTokenAndTheFirstDuration) {
    struct Flat {
        std::vector<float> values = std::vector<float>(kVocabulary + 1 + kDurations.size(), 0.0f);
        int emits = 0;
        const float* logits(int) { return values.data(); }
        void emit(int) { ++emits; }
    } flat;
    const auto tokens = tdtGreedy(1, kVocabulary, kDurations, 2, flat);
    // Token 0 with duration 0, twice, then the count moves the frame on.
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].id, 0);
    EXPECT_EQ(tokens[0].duration, 0);
    EXPECT_NEAR(tokens[0].confidence, 0.0, 1e-9);  // a flat distribution says nothing
}

}  // namespace
}  // namespace kessa
