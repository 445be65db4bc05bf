// The conferencing applications known by their app ids, and the rule that matches an id to one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kessa {

struct CallApp {
    std::string prefix;  // lower-case app-id prefix
    std::string name;    // shown to the user
    bool operator==(const CallApp&) const = default;
};

class MeetingDetector {
  public:
    // The known call applications, in order; each row an entry of its own.
    static const std::vector<CallApp>& apps();
    // The first row whose prefix begins the id, letter case significant; none when no row does.
    static std::optional<CallApp> app(std::string_view appID, const std::vector<CallApp>& table = apps());
};

}  // namespace kessa
