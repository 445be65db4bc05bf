// The meetings step: how a meeting starts, stops and is rewound, and under the sphere what to do
// when a call starts.
#pragma once

class QWidget;

namespace kessa {

class KessaModel;

namespace OnboardingPanels {

QWidget* meetingsPanel();
QWidget* meetingsUnder(KessaModel& model);

}  // namespace OnboardingPanels
}  // namespace kessa
