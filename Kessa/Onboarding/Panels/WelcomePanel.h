// The welcome step's opening: the name, the tagline and the promise under the sphere.
#pragma once

class QWidget;

namespace kessa {

namespace OnboardingPanels {

QWidget* opening();

}  // namespace OnboardingPanels
}  // namespace kessa
