// The practice step: the words said so far, whether the program opens at login, and under the
// sphere what still keeps dictation from working.
#pragma once

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace kessa {

class OnboardingModel;

namespace OnboardingPanels {

QWidget* practicePanel(OnboardingModel& onboarding, std::optional<std::string>& problem,
                       const std::function<void()>& redraw);
QWidget* practiceUnder(OnboardingModel& onboarding);

}  // namespace OnboardingPanels
}  // namespace kessa
