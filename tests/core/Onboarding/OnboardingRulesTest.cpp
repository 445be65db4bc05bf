#include <gtest/gtest.h>

#include "KessaCore/Onboarding/OnboardingRules.h"

namespace kessa {
namespace {

using Step = OnboardingStep;
using Kind = OnboardingBlocker::Kind;
using Missing = OnboardingReadiness::Missing;

TEST(OnboardingRulesTest, PreviewReadsAStepNumberAndNothingElse) {
    const std::vector<std::pair<std::optional<std::string>, std::optional<Step>>> cases = {
        {std::nullopt, std::nullopt}, {"", std::nullopt},
        {"   ", std::nullopt},        {"3", Step::microphone},
        {" \t5\t ", Step::models},    {"\u00A05\u3000", Step::models},
        {"+7", Step::practice},       {"05", Step::models},
        {"1", Step::welcome},         {"0", std::nullopt},
        {"8", std::nullopt},          {"-1", std::nullopt},
        {"+", std::nullopt},          {"12345678901234567890", std::nullopt},
        {"5\n", std::nullopt},        {"\n5", std::nullopt},
        {"five", std::nullopt},       {"3 4", std::nullopt},
        {"3.0", std::nullopt},
    };
    for (const auto& [text, step] : cases)
        EXPECT_EQ(OnboardingSteps::preview(text), step) << text.value_or("<absent>");
}

TEST(OnboardingRulesTest, StepsRunInOrderWithNoNeighbourPastEitherEnd) {
    for (size_t i = 0; i < OnboardingSteps::allCases.size(); ++i) {
        const Step step = OnboardingSteps::allCases[i];
        EXPECT_EQ(static_cast<int>(step), static_cast<int>(i) + 1);
        EXPECT_EQ(OnboardingSteps::fromRawValue(static_cast<int>(i) + 1), step);
    }
    for (const std::int64_t raw : {0LL, 8LL, -1LL, -7LL})
        EXPECT_EQ(OnboardingSteps::fromRawValue(raw), std::nullopt);
    EXPECT_EQ(OnboardingSteps::next(Step::practice), std::nullopt);
    EXPECT_EQ(OnboardingSteps::previous(Step::welcome), std::nullopt);
    EXPECT_EQ(OnboardingSteps::next(Step::holdKey), Step::models);
    EXPECT_EQ(OnboardingSteps::previous(Step::holdKey), Step::microphone);
}

TEST(OnboardingRulesTest, AFinishedFlowNeverMovesAgain) {
    OnboardingFlow last(Step::practice);
    last.next();
    EXPECT_EQ(last.step, Step::practice);
    EXPECT_TRUE(last.isFinished);
    last.back();
    EXPECT_EQ(last.step, Step::practice);

    OnboardingFlow first;
    const OnboardingFlow before = first;
    first.back();
    EXPECT_EQ(first, before);
    first.next();
    EXPECT_EQ(first.step, Step::permissions);

    OnboardingFlow closed(Step::models);
    closed.close();
    closed.next();
    EXPECT_EQ(closed.step, Step::models);
    EXPECT_TRUE(closed.isFinished);
}

TEST(OnboardingRulesTest, OpensAtLaunchOnlyBeforeCompletionAndWithoutAWindowAskedFor) {
    EXPECT_TRUE(Onboarding::showsOnLaunch(false, {}));
    EXPECT_FALSE(Onboarding::showsOnLaunch(false, {{"KESSA_OPEN_WINDOW", ""}}));
    EXPECT_TRUE(Onboarding::showsOnLaunch(false, {{"KESSA_OPEN_WELCOME", "3"}}));
    EXPECT_FALSE(Onboarding::showsOnLaunch(true, {}));
    EXPECT_FALSE(Onboarding::showsOnLaunch(true, {{"KESSA_OPEN_WINDOW", "home"}}));
}

TEST(OnboardingRulesTest, ReadinessListsWhatIsMissingInOrder) {
    const OnboardingReadiness all(true, true, true);
    EXPECT_TRUE(all.missing.empty());
    EXPECT_TRUE(all.canPractice());
    const OnboardingReadiness noTrust(true, false, true);
    EXPECT_EQ(noTrust.missing, std::vector<Missing>{Missing::accessibility});
    EXPECT_TRUE(noTrust.canPractice());
    const OnboardingReadiness noMicNoModels(false, true, false);
    EXPECT_EQ(noMicNoModels.missing, (std::vector<Missing>{Missing::microphone, Missing::models}));
    EXPECT_FALSE(noMicNoModels.canPractice());
    EXPECT_EQ(OnboardingReadiness(false, false, false).missing,
              (std::vector<Missing>{Missing::microphone, Missing::accessibility, Missing::models}));
    // Dictation works without the language model: only the rewriting modes wait for it.
    const OnboardingReadiness noLanguageModel(true, true, true, false);
    EXPECT_EQ(noLanguageModel.missing, std::vector<Missing>{Missing::languageModel});
    EXPECT_TRUE(noLanguageModel.canPractice());
    EXPECT_EQ(OnboardingReadiness(true, true, false, false).missing, std::vector<Missing>{Missing::models});
}

TEST(OnboardingRulesTest, EachStepIsBlockedByTheFirstConditionThatHolds) {
    const OnboardingModels ready{OnboardingModels::State::ready};
    const OnboardingModels downloading = OnboardingModels::downloading(0.4);
    const OnboardingModels offlineFailed{OnboardingModels::State::failed, 0, true};
    const OnboardingModels offlineMissing{OnboardingModels::State::missing, 0, true};
    struct Case {
        Step step;
        bool microphone, accessibility, pushToTalk;
        OnboardingModels models;
        std::optional<OnboardingBlocker> blocker;
    };
    const std::vector<Case> cases = {
        {Step::welcome, false, false, false, downloading, std::nullopt},
        {Step::meetings, false, false, false, downloading, std::nullopt},
        {Step::permissions, false, false, true, ready, OnboardingBlocker{Kind::microphone}},
        {Step::permissions, true, false, true, ready, OnboardingBlocker{Kind::accessibility}},
        {Step::permissions, true, true, false, downloading, std::nullopt},
        {Step::microphone, false, true, true, ready, OnboardingBlocker{Kind::microphone}},
        {Step::microphone, true, false, false, downloading, std::nullopt},
        {Step::holdKey, false, false, false, ready, OnboardingBlocker{Kind::pushToTalk}},
        {Step::holdKey, false, false, true, {OnboardingModels::State::missing}, std::nullopt},
        {Step::models, true, true, true, downloading, OnboardingBlocker{Kind::models, downloading}},
        {Step::models, false, false, false, ready, std::nullopt},
        {Step::practice, false, false, true, ready, OnboardingBlocker{Kind::microphone}},
        {Step::practice, true, false, true, ready, OnboardingBlocker{Kind::accessibility}},
        {Step::practice,
         true,
         true,
         false,
         {OnboardingModels::State::failed},
         OnboardingBlocker{Kind::models, {OnboardingModels::State::failed}}},
        {Step::practice, true, true, false, ready, std::nullopt},
        // Offline: the speech models are loaded, the language model's download failed or never ran.
        {Step::models, true, true, true, offlineFailed, std::nullopt},
        {Step::models, true, true, true, offlineMissing, std::nullopt},
        {Step::practice, true, true, true, offlineFailed, std::nullopt},
        {Step::practice, true, false, true, offlineMissing, OnboardingBlocker{Kind::accessibility}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OnboardingBlocker::at(c.step, c.microphone, c.accessibility, c.pushToTalk, c.models),
                  c.blocker)
            << static_cast<int>(c.step) << c.microphone << c.accessibility << c.pushToTalk;
    // A downloading blocker carries its fraction.
    EXPECT_NE(OnboardingBlocker::at(Step::models, true, true, true, downloading),
              (OnboardingBlocker{Kind::models, OnboardingModels::downloading(0.5)}));
}

}  // namespace
}  // namespace kessa
