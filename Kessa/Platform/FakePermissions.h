// Permissions that tests set by hand, recording what the walk asks of them.
#pragma once

#include <map>

#include "Kessa/Platform/Permissions.h"

namespace kessa {

class FakePermissions : public Permissions {
  public:
    PermissionState microphoneState = PermissionState::granted;
    PermissionState accessibilityState = PermissionState::granted;
    std::vector<RunningBrowser> browsers;
    std::map<std::string, PermissionState> browserStates;
    std::vector<std::string> heldKeys;
    bool wayland = false;

    int prompts = 0;
    int requests = 0;
    std::vector<Pane> opened;
    std::vector<std::pair<std::string, bool>> browserChecks;

    PermissionState microphone() override { return microphoneState; }
    PermissionState accessibility() override { return accessibilityState; }
    void promptAccessibility() override { ++prompts; }
    PermissionState requestMicrophone() override {
        ++requests;
        return microphoneState;
    }
    void openSettings(Pane pane) override { opened.push_back(pane); }
    std::vector<RunningBrowser> runningBrowsers() override { return ordered(browsers); }
    PermissionState browser(const std::string& bundleID, bool ask) override {
        browserChecks.emplace_back(bundleID, ask);
        auto found = browserStates.find(bundleID);
        return found == browserStates.end() ? PermissionState::notAsked : found->second;
    }
    std::vector<std::string> keysHeldElsewhere() override { return heldKeys; }
    bool waylandSession() override { return wayland; }
};

}  // namespace kessa
