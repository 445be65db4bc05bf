#include <gtest/gtest.h>

#include "KessaCore/Meetings/Timeline/MeetingURL.h"

namespace kessa {
namespace {

TEST(MeetingURLs, RecognisesMeetingPagesOnly) {
    struct Case {
        const char* address;
        std::optional<std::string> service;
    };
    const std::vector<Case> cases{
        {"https://meet.google.com/abc-defg-hij", "Google Meet"},
        {"https://meet.google.com/abc-defg-hij/more?authuser=0#x", "Google Meet"},
        {"https://MEET.Google.com/abc-defg-hij", "Google Meet"},
        {"https://user@meet.google.com:443/abc-defg-hij", "Google Meet"},
        {"http://meet.google.com/abc-defg-hij", std::nullopt},
        {"https://meet.google.com/", std::nullopt},
        {"https://meet.google.com", std::nullopt},
        {"https://meet.google.com/abc-dEfg-hij", std::nullopt},
        {"https://meet.google.com/abcd-defg-hij", std::nullopt},
        {"https://meet.google.com/abc-defgh-hij", std::nullopt},
        {"https://meet.google.com/abc-defg-hijk", std::nullopt},
        {"https://teams.microsoft.com/l/meetup-join/19%3ameeting", "Microsoft Teams"},
        {"https://teams.live.com", "Microsoft Teams"},
        {"https://teams.cloud.microsoft/v2/", "Microsoft Teams"},
        {"https://eu.teams.microsoft.com/anything", "Microsoft Teams"},
        {"https://notteams.microsoft.com/", std::nullopt},
        {"https://app.zoom.us/wc/123/join", "Zoom"},
        {"https://zoom.us/wc/", "Zoom"},
        {"https://zoom.us/wc", std::nullopt},
        {"https://zoom.us/j/123", std::nullopt},
        {"https://myzoom.us/wc/1", std::nullopt},
        {"https://acme.webex.com/meet/someone", "Webex"},
        {"https://web.webex.com/wbxmjs/joinservice", "Webex"},
        {"https://web.webex.com/webappng/sites/x", "Webex"},
        {"https://acme.webex.com/meet", std::nullopt},
        {"https://acme.webex.com/%6Deet/someone", "Webex"},  // the path is compared decoded
        {"https:///abc-defg-hij", std::nullopt},
        {"https:abc-defg-hij", std::nullopt},
        {"", std::nullopt},
        {"not an address", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MeetingURLs::service(c.address), c.service) << c.address;
        EXPECT_EQ(MeetingURLs::isMeeting(c.address), c.service.has_value()) << c.address;
    }
}

}  // namespace
}  // namespace kessa
