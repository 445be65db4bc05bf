// Recognises the web address of a meeting page and names its meeting service, from a fixed table
// of hosts and path patterns. Safe to call from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kessa::MeetingURLs {

// The meeting service of an "https" address whose host and path name a meeting page.
std::optional<std::string> service(std::string_view address);

inline bool isMeeting(std::string_view address) {
    return service(address).has_value();
}

}  // namespace kessa::MeetingURLs
