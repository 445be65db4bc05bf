#include "Kessa/Onboarding/AccessibilityConsent.h"

#include <fstream>
#include <system_error>

namespace kessa::AccessibilityConsent {

bool given(const KessaHome& home) {
    std::error_code error;
    return std::filesystem::is_regular_file(home.root() / kFileName, error);
}

void remember(const KessaHome& home) {
    if (given(home)) return;
    std::ofstream(home.root() / kFileName) << "1\n";
}

void restoreAtLaunch(const KessaHome& home, const std::function<bool(bool set)>& isTrusted) {
    if (!given(home)) return;
    if (!isTrusted(false)) isTrusted(true);
}

}  // namespace kessa::AccessibilityConsent
