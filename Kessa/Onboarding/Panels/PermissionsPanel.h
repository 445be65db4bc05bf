// The permissions step: the microphone and accessibility with their states and buttons, and under
// the sphere the open browsers' page-address permissions.
#pragma once

class QWidget;

namespace kessa {

class OnboardingModel;

namespace OnboardingPanels {

QWidget* permissionsPanel(OnboardingModel& onboarding);
QWidget* browsersUnder(OnboardingModel& onboarding);

}  // namespace OnboardingPanels
}  // namespace kessa
