#include "Kessa/Dictation/BrowserURL.h"

#include <array>

#include "KessaCore/Base/Unicode.h"
#include "KessaCore/Pipeline/DeadlineRace.h"

namespace kessa {
namespace {

constexpr std::array<std::string_view, 8> kBrowsers{
    "firefox",       "firefox-esr",    "chromium", "google-chrome",
    "brave-browser", "microsoft-edge", "vivaldi",  "opera",
};

}  // namespace

bool BrowserURL::isBrowser(std::optional<std::string_view> bundleID) {
    if (!bundleID) return false;
    for (std::string_view browser : kBrowsers) {
        if (*bundleID == browser) return true;
    }
    return false;
}

std::optional<std::string> BrowserURL::address(const std::optional<std::string>& answer) {
    if (!answer) return std::nullopt;
    std::string text = unicode::trimmed(*answer);
    if (text.rfind("http", 0) != 0) return std::nullopt;
    return text;
}

std::optional<std::string> BrowserURL::read(const Destination& destination,
                                            std::shared_ptr<Accessibility> accessibility,
                                            std::chrono::milliseconds timeout) {
    if (!isBrowser(destination.bundleID) || !accessibility) return std::nullopt;
    // The task owns copies of what it reads, so a browser that answers late harms nobody.
    auto task = Task<std::optional<std::string>>::run([destination, accessibility](
                                                          std::stop_token) -> std::optional<std::string> {
        auto window = destination.window ? destination.window : accessibility->focusedWindow(destination.pid);
        if (!window) return std::nullopt;
        return accessibility->documentURL(*window);
    });
    auto answer = valueOf(task, timeout);
    return answer ? address(*answer) : std::nullopt;
}

}  // namespace kessa
