#include <gtest/gtest.h>

#include "Kessa/Meetings/MeetingDetector.h"

namespace kessa {
namespace {

TEST(MeetingDetectorApps, PrefixesMatchCaseSensitivelyRowByRow) {
    const struct {
        const char* id;
        std::optional<std::string> prefix;
    } cases[] = {
        {"zoom", "zoom"},
        {"zoomus", "zoom"},
        {"Zoom", std::nullopt},
        {"ZOOM", std::nullopt},
        {"webex", "webex"},
        {"ciscocollabhost", "ciscocollabhost"},
        {"teams-for-linux", "teams"},
        {"skypeforlinux", "skypeforlinux"},
        {"firefox-esr", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto row = MeetingDetector::app(c.id);
        EXPECT_EQ(row ? std::optional(row->prefix) : std::nullopt, c.prefix);
    }
    // The two Webex rows are entries of their own with one name.
    const auto& apps = MeetingDetector::apps();
    EXPECT_EQ(std::count_if(apps.begin(), apps.end(), [](const CallApp& app) { return app.name == "Webex"; }),
              2);
    EXPECT_EQ(MeetingDetector::app("ciscocollabhost")->name, "Webex");
}

TEST(MeetingDetectorApps, ATableOfTheCallersOwnIsUsed) {
    std::vector<CallApp> table = MeetingDetector::apps();
    table.push_back({"fakecall", "Fake Call"});
    EXPECT_EQ(MeetingDetector::app("fakecall", table), (CallApp{"fakecall", "Fake Call"}));
    EXPECT_FALSE(MeetingDetector::app("fakecall"));
}

}  // namespace
}  // namespace kessa
