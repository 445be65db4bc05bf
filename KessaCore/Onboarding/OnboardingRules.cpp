#include "KessaCore/Onboarding/OnboardingRules.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace kessa {

namespace {

// The byte length of a tab or space separator (Zs) at the front or the back of the text, else 0.
size_t spaceAt(std::string_view text, bool front) {
    static constexpr std::string_view kSpaces[] = {
        " ",      "\t",     "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
        "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"};
    for (std::string_view space : kSpaces)
        if (front ? text.starts_with(space) : text.ends_with(space)) return space.size();
    return 0;
}

}  // namespace

std::optional<OnboardingStep> OnboardingSteps::fromRawValue(std::int64_t rawValue) {
    if (rawValue < 1 || rawValue > 7) return std::nullopt;
    return static_cast<OnboardingStep>(rawValue);
}

std::optional<OnboardingStep> OnboardingSteps::preview(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    // Tabs and Unicode space separators are trimmed, line breaks are not: "5\n" is no step.
    std::string_view rest(*text);
    while (const size_t length = spaceAt(rest, true)) rest.remove_prefix(length);
    while (const size_t length = spaceAt(rest, false)) rest.remove_suffix(length);
    if (rest.empty()) return std::nullopt;
    std::string_view digits = rest;
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const std::string number(rest);
    errno = 0;
    const long long value = std::strtoll(number.c_str(), nullptr, 10);
    if (errno == ERANGE) return std::nullopt;
    return fromRawValue(value);
}

std::optional<OnboardingStep> OnboardingSteps::next(OnboardingStep step) {
    return fromRawValue(static_cast<int>(step) + 1);
}

std::optional<OnboardingStep> OnboardingSteps::previous(OnboardingStep step) {
    return fromRawValue(static_cast<int>(step) - 1);
}

void OnboardingFlow::next() {
    if (isFinished) return;
    if (const auto following = OnboardingSteps::next(step))
        step = *following;
    else
        isFinished = true;
}

void OnboardingFlow::back() {
    if (isFinished) return;
    if (const auto before = OnboardingSteps::previous(step)) step = *before;
}

OnboardingReadiness::OnboardingReadiness(bool microphone, bool accessibility, bool modelsReady,
                                         bool languageModelReady) {
    if (!microphone) missing.push_back(Missing::microphone);
    if (!accessibility) missing.push_back(Missing::accessibility);
    // Without the speech models the language model is part of what is missing.
    if (!modelsReady)
        missing.push_back(Missing::models);
    else if (!languageModelReady)
        missing.push_back(Missing::languageModel);
}

bool OnboardingReadiness::canPractice() const {
    return std::none_of(missing.begin(), missing.end(),
                        [](Missing m) { return m == Missing::microphone || m == Missing::models; });
}

std::optional<OnboardingBlocker> OnboardingBlocker::at(OnboardingStep step, bool microphone,
                                                       bool accessibility, bool hasPushToTalk,
                                                       const OnboardingModels& models) {
    const bool modelsReady = models.dictationReady();
    switch (step) {
        case OnboardingStep::welcome:
        case OnboardingStep::meetings:
            return std::nullopt;
        case OnboardingStep::permissions:
            if (!microphone) return OnboardingBlocker{Kind::microphone};
            if (!accessibility) return OnboardingBlocker{Kind::accessibility};
            return std::nullopt;
        case OnboardingStep::microphone:
            if (!microphone) return OnboardingBlocker{Kind::microphone};
            return std::nullopt;
        case OnboardingStep::holdKey:
            if (!hasPushToTalk) return OnboardingBlocker{Kind::pushToTalk};
            return std::nullopt;
        case OnboardingStep::models:
            if (!modelsReady) return OnboardingBlocker{Kind::models, models};
            return std::nullopt;
        case OnboardingStep::practice:
            if (!microphone) return OnboardingBlocker{Kind::microphone};
            if (!accessibility) return OnboardingBlocker{Kind::accessibility};
            if (!modelsReady) return OnboardingBlocker{Kind::models, models};
            return std::nullopt;
    }
    return std::nullopt;
}

bool Onboarding::showsOnLaunch(bool completed, const std::map<std::string, std::string>& environment) {
    return !completed && !environment.contains(kOpenWindowVariable);
}

}  // namespace kessa
