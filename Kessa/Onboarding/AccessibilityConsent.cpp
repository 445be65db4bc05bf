#include "Kessa/Onboarding/AccessibilityConsent.h"

#include <system_error>

#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/Log.h"
#include "KessaCore/Base/PrivateFiles.h"

namespace kessa::AccessibilityConsent {

bool given(const KessaHome& home) {
    std::error_code error;
    return std::filesystem::is_regular_file(home.root() / kFileName, error);
}

void remember(const KessaHome& home) {
    if (given(home)) return;
    try {
        PrivateFiles::write("1\n", home.root() / kFileName);
    } catch (const Error& error) {
        log(error.what());
    }
}

void restoreAtLaunch(const KessaHome& home, const std::function<bool(bool set)>& isTrusted) {
    if (!given(home)) return;
    if (!isTrusted(false)) isTrusted(true);
}

}  // namespace kessa::AccessibilityConsent
