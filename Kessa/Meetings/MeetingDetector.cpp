#include "Kessa/Meetings/MeetingDetector.h"

namespace kessa {

const std::vector<CallApp>& MeetingDetector::apps() {
    static const std::vector<CallApp> table{
        {"zoom", "Zoom"},           {"teams", "Microsoft Teams"},
        {"webex", "Webex"},         {"ciscocollabhost", "Webex"},
        {"slack", "Slack"},         {"discord", "Discord"},
        {"skypeforlinux", "Skype"},
    };
    return table;
}

std::optional<CallApp> MeetingDetector::app(std::string_view appID, const std::vector<CallApp>& table) {
    for (const CallApp& row : table) {
        if (appID.starts_with(row.prefix)) return row;
    }
    return std::nullopt;
}

}  // namespace kessa
