#include "Kessa/Shell/LaunchWindows.h"

#include <array>
#include <string_view>
#include <vector>

#include "KessaCore/Meetings/Store/MeetingStore.h"

namespace kessa {

namespace {

std::optional<std::string> value(const std::map<std::string, std::string>& environment, const char* name) {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
}

// At the first ":", at most two parts, empty parts dropped.
std::vector<std::string> parts(const std::string& text) {
    std::vector<std::string> result;
    const size_t colon = text.find(':');
    for (const std::string& part :
         {text.substr(0, colon), colon == std::string::npos ? "" : text.substr(colon + 1)})
        if (!part.empty()) result.push_back(part);
    return result;
}

}  // namespace

bool LaunchWindows::isSection(const std::string& name) {
    static constexpr std::array<std::string_view, 8> kSections = {
        "home", "meetings", "modes", "vocabulary", "configuration", "sound", "models", "history"};
    for (std::string_view section : kSections)
        if (name == section) return true;
    return false;
}

LaunchWindows LaunchWindows::decide(const std::map<std::string, std::string>& environment,
                                    bool onboardingCompleted, bool launchedAtLogin, bool meetingsOn) {
    LaunchWindows windows;
    const auto openWindow = value(environment, Onboarding::kOpenWindowVariable);
    if (openWindow) {
        const std::vector<std::string> asked = parts(*openWindow);
        if (!asked.empty() && isSection(asked[0]))
            windows.requested =
                MainWindow{asked[0], asked.size() > 1 ? std::optional(asked[1]) : std::nullopt};
    }
    const auto openMeeting = value(environment, kOpenMeetingVariable);
    // Only "latest" or a well-formed identifier opens anything: the text would become a file name.
    if (openMeeting && meetingsOn && (*openMeeting == kLatest || MeetingStore::isMeetingID(*openMeeting)))
        windows.meeting = *openMeeting;

    if (const auto step = OnboardingSteps::preview(value(environment, Onboarding::kOpenWelcomeVariable)))
        windows.onboarding = step;
    else if (Onboarding::showsOnLaunch(onboardingCompleted, environment))
        windows.onboarding = OnboardingStep::welcome;
    else if (!launchedAtLogin && !openWindow && !openMeeting)
        windows.home = true;
    return windows;
}

}  // namespace kessa
