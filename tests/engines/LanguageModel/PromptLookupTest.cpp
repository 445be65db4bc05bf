#include <gtest/gtest.h>

#include "Kessa/Engines/LanguageModel/PromptLookup.h"
#include "Kessa/Engines/LanguageModel/Qwen3LanguageModel.h"
#include "engines/LanguageModel/RandomModelFolder.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

TEST(PromptLookup, DraftsWhatFollowedTheLatestLongestMatch) {
    struct Case {
        const char* name;
        std::vector<int32_t> context;
        int most;
        std::vector<int32_t> expected;
    };
    const std::vector<Case> cases = {
        {"longest run wins over a later shorter one", {1, 2, 3, 7, 8, 9, 3, 5, 6, 2, 3}, 3, {7, 8, 9}},
        {"latest of equal runs", {4, 5, 1, 4, 6, 1, 4}, 2, {6, 1}},
        {"cut at the context's end", {1, 2, 9, 1, 2}, 5, {9, 1, 2}},
        {"no recurring token", {1, 2, 3}, 4, {}},
        {"nothing asked", {1, 2, 1}, 0, {}},
        {"a single token", {1}, 4, {}},
        {"a repeated token", {6, 6, 6, 6}, 4, {6}},
        {"earliest when no later one is followed by a whole draft", {5, 1, 2, 3, 5, 4, 5}, 3, {1, 2, 3}},
        {"latest followed by a whole draft", {5, 1, 2, 3, 5, 4, 5}, 2, {4, 5}},
    };
    for (const Case& c : cases) EXPECT_EQ(PromptLookup::draft(c.context, c.most), c.expected) << c.name;
}

// A scripted model whose greedy choice after each token is fixed by a table (the answer it gives),
// keeping count of what it holds so that the trims can be checked.
struct ScriptedModel {
    std::vector<int32_t> answer;  // choice after the prompt, then after each answer token
    std::vector<int32_t> held;    // fed tokens after the prompt
    std::vector<int32_t> prompt;

    std::vector<int32_t> step(const std::vector<int32_t>& tokens) {
        std::vector<int32_t> choices;
        for (int32_t token : tokens) {
            held.push_back(token);
            // Following its own answer, the model keeps to it; off it, it says 0.
            const size_t at = held.size();
            const bool onAnswer = std::equal(held.begin(), held.end(), answer.begin()) && at < answer.size();
            choices.push_back(onAnswer ? answer[at] : 0);
        }
        return choices;
    }
};

TEST(PromptLookup, DrawsTheAnswerInFewerStepsAndLeavesWhatOneTokenAtATimeWould) {
    // The answer copies the prompt but for one word, then ends (token 99).
    const std::vector<int32_t> prompt = {50, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 51};
    const std::vector<int32_t> answer = {10, 11, 12, 13, 40, 15, 16, 17, 18, 19, 99};
    struct Case {
        const char* name;
        int maxTokens, stopAfter;
        PromptLookup::End end;
        int drawn;
    };
    for (const Case& c : std::vector<Case>{{"to the end token", 50, 100, PromptLookup::End::endToken, 10},
                                           {"budget", 7, 100, PromptLookup::End::budget, 7},
                                           {"budget of one", 1, 100, PromptLookup::End::budget, 1},
                                           {"stopped", 50, 6, PromptLookup::End::emitStopped, 6}}) {
        ScriptedModel model{answer, {}, prompt};
        std::vector<int32_t> drawn;
        const auto result = PromptLookup::decode(
            prompt, answer[0], c.maxTokens, {99}, [&](const auto& tokens) { return model.step(tokens); },
            [&](int count) { model.held.resize(model.held.size() - size_t(count)); },
            [&](int32_t token) {
                drawn.push_back(token);
                return int(drawn.size()) < c.stopAfter;
            });
        EXPECT_EQ(result.end, c.end) << c.name;
        EXPECT_EQ(result.drawn, c.drawn) << c.name;
        EXPECT_EQ(drawn, std::vector<int32_t>(answer.begin(), answer.begin() + c.drawn)) << c.name;
        // One token at a time feeds each drawn token after which it chose again.
        const int fed = c.end == PromptLookup::End::endToken ? c.drawn : c.drawn - 1;
        EXPECT_EQ(model.held, std::vector<int32_t>(answer.begin(), answer.begin() + fed)) << c.name;
        if (c.maxTokens == 50 && c.stopAfter == 100) {
            EXPECT_LE(result.steps, 5) << c.name;
        }
    }
}

// The runtime with drafts against itself one token at a time, on a small random model whose greedy text
// falls into repeats (so drafts are accepted), drafts also taken from the prompt (so they are refused too),
// over prompts shaped like a rewrite's.
TEST(PromptLookup, AModelDrawsTheSameTokensWithDraftsAsWithout) {
    test::TempFolder folder;
    test::writeRandomModelFolder(folder.path(), test::RandomModelShape{}, 9);
    auto model = Qwen3LanguageModel::load(folder.path(), std::make_shared<ThreadPool>(3));
    const std::vector<std::string> dictations = {
        "the meeting is at ten tomorrow so please bring the slides",
        "hi tom just checking whether the contract is ready thanks",
        "um so the the plan is to ship on friday and then uh review",
        "buy milk eggs bread and also call the dentist about tuesday",
    };
    int accepted = 0, refused = 0;
    for (const std::string& dictation : dictations) {
        const auto prompt = model->chatTokens("Tidy the dictation. Write it between the tags.",
                                              "SYSTEM CONTEXT:\nApp: Notes\n\nDICTATION:\n" + dictation);
        for (int stopAfter : {5, 1000}) {
            auto run = [&](bool drafts) {
                model->setDrafts(drafts);
                auto cache = model->newCache();
                std::vector<int32_t> drawn;
                const GenerationEnd end =
                    model->generate(prompt, *cache, 80, [&](int32_t token, const std::string&) {
                        drawn.push_back(token);
                        return int(drawn.size()) < stopAfter;
                    });
                return std::tuple{drawn, end, cache->size()};
            };
            const auto plain = run(false);
            const auto drafted = run(true);
            EXPECT_EQ(drafted, plain) << dictation << ", stop after " << stopAfter;
            accepted += model->lastDecoding().accepted;

            refused += model->lastDecoding().drafted - model->lastDecoding().accepted;
        }
    }
    // Both ways a draft goes must have happened, or the comparison proved little.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace kessa
