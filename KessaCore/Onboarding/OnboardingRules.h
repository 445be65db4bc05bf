// The first-start walk as plain rules: its seven steps in order, where the walk stands, the step a
// preview asks for, whether it opens at launch, and what still blocks each step's button.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kessa {

enum class OnboardingStep : int {
    welcome = 1,
    permissions = 2,
    microphone = 3,
    holdKey = 4,
    models = 5,
    meetings = 6,
    practice = 7,
};

struct OnboardingSteps {
    static constexpr std::array<OnboardingStep, 7> allCases = {
        OnboardingStep::welcome, OnboardingStep::permissions, OnboardingStep::microphone,
        OnboardingStep::holdKey, OnboardingStep::models,      OnboardingStep::meetings,
        OnboardingStep::practice};

    // 1 to 7; none for every other number.
    static std::optional<OnboardingStep> fromRawValue(std::int64_t rawValue);
    // The value of KESSA_OPEN_WELCOME read as a step number, none when absent or not a step.
    static std::optional<OnboardingStep> preview(const std::optional<std::string>& text);
    static std::optional<OnboardingStep> next(OnboardingStep step);
    static std::optional<OnboardingStep> previous(OnboardingStep step);
};

struct OnboardingFlow {
    OnboardingStep step = OnboardingStep::welcome;
    bool isFinished = false;

    explicit OnboardingFlow(OnboardingStep at = OnboardingStep::welcome) : step(at) {}
    bool operator==(const OnboardingFlow&) const = default;

    // Past the last step the walk ends; an ended walk never moves again.
    void next();
    void back();
    void close() { isFinished = true; }
};

struct OnboardingReadiness {
    // languageModel: dictation works, but the modes that rewrite wait for the language model.
    enum class Missing { microphone, accessibility, models, languageModel };
    std::vector<Missing> missing;

    // modelsReady: what dictation needs (the speech model and voice detection) is loaded.
    OnboardingReadiness(bool microphone, bool accessibility, bool modelsReady, bool languageModelReady = true);
    bool operator==(const OnboardingReadiness&) const = default;
    // Accessibility alone does not stop the practice dictation.
    bool canPractice() const;
};

struct OnboardingModels {
    // Of every model, the language model included.
    enum class State { downloading, missing, loading, ready, failed };
    OnboardingModels(State now = State::missing, double done = 0, bool speech = false)
        : state(now), fraction(done), speechReady(speech) {}
    State state = State::missing;
    // Of a download, 0 to 1.
    double fraction = 0;
    // The speech model and voice detection are loaded and nothing is being installed: dictation
    // works, whatever the language model does.
    bool speechReady = false;

    static OnboardingModels downloading(double fraction) { return {State::downloading, fraction}; }
    // Enough to dictate: the steps that need the models go on.
    bool dictationReady() const { return state == State::ready || speechReady; }
    bool operator==(const OnboardingModels& other) const {
        return state == other.state && speechReady == other.speechReady &&
               (state != State::downloading || fraction == other.fraction);
    }
};

struct OnboardingBlocker {
    enum class Kind { models, microphone, accessibility, pushToTalk };
    OnboardingBlocker(Kind what, OnboardingModels doing = {}) : kind(what), models(doing) {}
    Kind kind = Kind::microphone;
    // What the models are doing, for a models blocker.
    OnboardingModels models;

    bool operator==(const OnboardingBlocker& other) const {
        return kind == other.kind && (kind != Kind::models || models == other.models);
    }

    static std::optional<OnboardingBlocker> at(OnboardingStep step, bool microphone, bool accessibility,
                                               bool hasPushToTalk, const OnboardingModels& models);
};

struct Onboarding {
    static constexpr const char* kOpenWindowVariable = "KESSA_OPEN_WINDOW";
    static constexpr const char* kOpenWelcomeVariable = "KESSA_OPEN_WELCOME";

    // Not completed, and no main window asked for (an empty KESSA_OPEN_WINDOW counts as asked).
    static bool showsOnLaunch(bool completed, const std::map<std::string, std::string>& environment);
};

}  // namespace kessa
