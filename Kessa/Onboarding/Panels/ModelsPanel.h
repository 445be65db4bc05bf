// The models step: what each part of the download is and its size, and under the sphere the
// download's progress, its failure, or that dictation is ready.
#pragma once

class QWidget;

namespace kessa {

class OnboardingModel;

namespace OnboardingPanels {

QWidget* modelsPanel(OnboardingModel& onboarding);
QWidget* modelsUnder(OnboardingModel& onboarding);

}  // namespace OnboardingPanels
}  // namespace kessa
