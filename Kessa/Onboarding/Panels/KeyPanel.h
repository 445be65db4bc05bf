// The key step: the push-to-talk key and the toggle shortcut, each recorded where it is shown.
#pragma once

class QWidget;

namespace kessa {

class OnboardingModel;

namespace OnboardingPanels {

QWidget* keyPanel(OnboardingModel& onboarding);

}  // namespace OnboardingPanels
}  // namespace kessa
