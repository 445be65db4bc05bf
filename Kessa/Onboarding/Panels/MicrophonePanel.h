// The microphone step: the voice the fibers follow and the menu of microphones.
#pragma once

#include "Kessa/Windows/MicrophoneButton.h"

class QWidget;

namespace kessa {

class OnboardingModel;

namespace OnboardingPanels {

QWidget* microphonePanel(OnboardingModel& onboarding, const MicrophoneLister& lister);

}  // namespace OnboardingPanels
}  // namespace kessa
