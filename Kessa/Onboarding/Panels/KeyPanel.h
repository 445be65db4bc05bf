// The key step: the push-to-talk key and the toggle shortcut, each recorded where it is shown. Keys
// another action holds are refused, and the item's detail says which action holds them; `redraw` is
// called when that line changes, for the view to fit the panel again.
#pragma once

#include <functional>

class QWidget;

namespace kessa {

class OnboardingModel;

namespace OnboardingPanels {

QWidget* keyPanel(OnboardingModel& onboarding, const std::function<void()>& redraw);

}  // namespace OnboardingPanels
}  // namespace kessa
