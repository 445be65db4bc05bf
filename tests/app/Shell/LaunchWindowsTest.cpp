#include <gtest/gtest.h>

#include "Kessa/Shell/LaunchWindows.h"

namespace kessa {
namespace {

using Main = LaunchWindows::MainWindow;
using Step = OnboardingStep;

TEST(LaunchWindowsTest, TheEnvironmentAndTheOnboardingStateChooseTheFirstWindows) {
    const std::string id = "0F8C1E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B";
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        bool completed, atLogin, meetingsOn;
        LaunchWindows windows;
    };
    const std::vector<Case> cases = {
        {"first start", {}, false, false, true, {{}, {}, Step::welcome, false}},
        {"completed", {}, true, false, true, {{}, {}, {}, true}},
        {"login", {}, true, true, true, {{}, {}, {}, false}},
        {"first start at login", {}, false, true, true, {{}, {}, Step::welcome, false}},
        {"modes:note",
         {{"KESSA_OPEN_WINDOW", "modes:note"}},
         true,
         false,
         true,
         {Main{"modes", "note"}, {}, {}, false}},
        {"history",
         {{"KESSA_OPEN_WINDOW", "history"}},
         true,
         false,
         true,
         {Main{"history", {}}, {}, {}, false}},
        {"history before onboarding",
         {{"KESSA_OPEN_WINDOW", "history"}},
         false,
         false,
         true,
         {Main{"history", {}}, {}, {}, false}},
        {"no such section", {{"KESSA_OPEN_WINDOW", "settings"}}, true, false, true, {}},
        {"section part empty", {{"KESSA_OPEN_WINDOW", ":note"}}, true, false, true, {}},
        {"mode part empty",
         {{"KESSA_OPEN_WINDOW", "modes:"}},
         true,
         false,
         true,
         {Main{"modes", {}}, {}, {}, false}},
        {"case counts", {{"KESSA_OPEN_WINDOW", "Home"}}, true, false, true, {}},
        {"latest", {{"KESSA_OPEN_MEETING", "latest"}}, true, false, true, {{}, "latest", {}, false}},
        {"an identifier", {{"KESSA_OPEN_MEETING", id}}, true, false, true, {{}, id, {}, false}},
        {"meetings off", {{"KESSA_OPEN_MEETING", "latest"}}, true, false, false, {}},
        // Any other text never reaches the store: it would become a file name.
        {"a path", {{"KESSA_OPEN_MEETING", "../../etc/passwd"}}, true, false, true, {}},
        {"lower-case id",
         {{"KESSA_OPEN_MEETING", "0f8c1e2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b"}},
         true,
         false,
         true,
         {}},
        {"welcome 7", {{"KESSA_OPEN_WELCOME", "7"}}, true, false, true, {{}, {}, Step::practice, false}},
        {"welcome 0", {{"KESSA_OPEN_WELCOME", "0"}}, true, false, true, {{}, {}, {}, true}},
        {"welcome 8 first start",
         {{"KESSA_OPEN_WELCOME", "8"}},
         false,
         false,
         true,
         {{}, {}, Step::welcome, false}},
        {"welcome with a window",
         {{"KESSA_OPEN_WELCOME", "3"}, {"KESSA_OPEN_WINDOW", "sound"}},
         false,
         false,
         true,
         {Main{"sound", {}}, {}, Step::microphone, false}},
    };
    for (const Case& c : cases) {
        const LaunchWindows windows =
            LaunchWindows::decide(c.environment, c.completed, c.atLogin, c.meetingsOn);
        EXPECT_EQ(windows.requested, c.windows.requested) << c.name;
        EXPECT_EQ(windows.meeting, c.windows.meeting) << c.name;
        EXPECT_EQ(windows.onboarding, c.windows.onboarding) << c.name;
        EXPECT_EQ(windows.home, c.windows.home) << c.name;
    }
}

}  // namespace
}  // namespace kessa
