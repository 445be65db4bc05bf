// Switching the desktop's accessibility on is the user's decision: the first-start window records
// that the user allowed it, and only then does a later launch switch it back on when it is off.
#pragma once

#include <filesystem>
#include <functional>

#include "KessaCore/Model/KessaHome.h"

namespace kessa {

namespace AccessibilityConsent {

inline constexpr const char* kFileName = "accessibility-allowed";

bool given(const KessaHome& home);
// Best effort: a data folder that cannot take the mark only means the next launch does not switch.
void remember(const KessaHome& home);
// At launch: turns accessibility on only when it is off and the user allowed it before. `isTrusted`
// reads the switch, and with true sets it (`Accessibility::isTrusted`).
void restoreAtLaunch(const KessaHome& home, const std::function<bool(bool set)>& isTrusted);

}  // namespace AccessibilityConsent
}  // namespace kessa
