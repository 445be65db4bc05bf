// Which windows a launch opens, from the environment, the onboarding state and how the program was
// started: a main-window section asked for by KESSA_OPEN_WINDOW ("section" or "section:mode key"),
// a meeting by KESSA_OPEN_MEETING ("latest" or a meeting identifier), onboarding at a step, else the
// main window at home unless the launch was a login or asked for a window itself.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "KessaCore/Onboarding/OnboardingRules.h"

namespace kessa {

struct LaunchWindows {
    static constexpr const char* kOpenMeetingVariable = "KESSA_OPEN_MEETING";
    static constexpr const char* kLatest = "latest";

    struct MainWindow {
        std::string section;
        std::optional<std::string> editing;
        bool operator==(const MainWindow&) const = default;
    };

    // KESSA_OPEN_WINDOW's section, when it names one.
    std::optional<MainWindow> requested;
    // "latest" or a canonical meeting identifier; never any other text.
    std::optional<std::string> meeting;
    std::optional<OnboardingStep> onboarding;
    // Home, with no mode.
    bool home = false;

    bool operator==(const LaunchWindows&) const = default;

    static LaunchWindows decide(const std::map<std::string, std::string>& environment,
                                bool onboardingCompleted, bool launchedAtLogin, bool meetingsOn);

    // The main window's sections by their stored names.
    static bool isSection(const std::string& name);
};

}  // namespace kessa
