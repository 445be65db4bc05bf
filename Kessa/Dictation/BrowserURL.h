// The address of the page a supported browser shows, read from the web document of its focused
// window through the accessibility tree.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Kessa/Dictation/Destination.h"

namespace kessa {

class BrowserURL {
  public:
    // The read's default limit; a later answer is dropped.
    static constexpr std::chrono::milliseconds kTimeout{1000};

    // One of the supported browsers, by desktop-file id or window class.
    static bool isBrowser(std::optional<std::string_view> bundleID);
    // The front page's address of the destination's browser; none for another application, no
    // answer within the limit, or an answer that is not an address. Blocks the caller up to `timeout`.
    static std::optional<std::string> read(const Destination& destination,
                                           std::shared_ptr<Accessibility> accessibility,
                                           std::chrono::milliseconds timeout = kTimeout);
    // What a browser answered, trimmed; none unless it begins with "http".
    static std::optional<std::string> address(const std::optional<std::string>& answer);
};

}  // namespace kessa
