#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "Kessa/Platform/Permissions.h"
#include "platform/Dictation/SoundSession.h"
#include "support/DesktopSession.h"
#include "support/EventWait.h"

namespace kessa {
namespace {

bool within(int ms, const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        test::waitForEvents(20);
    }
    return true;
}

void setAccessibility(bool on) {
    const std::string command =
        "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
        "org.freedesktop.DBus.Properties.Set "
        "string:org.a11y.Status string:IsEnabled variant:boolean:" +
        std::string(on ? "true" : "false") + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

class PermissionsSession : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test::ensureDesktopApplication(); }
};

TEST_F(PermissionsSession, TheSessionsMicrophoneIsGrantedAndAMissingServerIsNotRunning) {
    auto permissions = systemPermissions();
    EXPECT_TRUE(within(3000, [&] { return permissions->microphone() == PermissionState::granted; }));
    EXPECT_EQ(permissions->requestMicrophone(), PermissionState::granted);

    const std::string server = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/kessa-no-server", 1);
    auto away = systemPermissions();
    away->requestMicrophone();
    EXPECT_EQ(away->microphone(), PermissionState::unavailable);
    ::setenv("PULSE_SERVER", server.c_str(), 1);
}

// The sound server's client numbers of every connection that calls itself "Kessa".
std::set<std::string> kessaClients() {
    std::set<std::string> found;
    std::string client;
    std::istringstream listing(test::pactl({"list", "clients"}));
    for (std::string line; std::getline(listing, line);) {
        if (line.rfind("Client #", 0) == 0) client = line.substr(8);
        if (line.find("application.name = \"Kessa\"") != std::string::npos) found.insert(client);
    }
    return found;
}

TEST_F(PermissionsSession, TheMicrophoneCheckKeepsOneConnectionToTheSoundServer) {
    test::enterSoundSession();
    auto permissions = systemPermissions();
    ASSERT_TRUE(within(3000, [&] { return permissions->microphone() == PermissionState::granted; }));
    std::set<std::string> seen;
    for (int round = 0; round < 4; ++round) {
        EXPECT_EQ(permissions->requestMicrophone(), PermissionState::granted);
        const auto now = kessaClients();
        seen.insert(now.begin(), now.end());
    }
    EXPECT_EQ(seen.size(), 1u) << "one kept connection, not a new one for each check";
}

TEST_F(PermissionsSession, TheAccessibilitySwitchReadsNotYetUntilItIsTurnedOn) {
    auto permissions = systemPermissions();
    setAccessibility(false);
    EXPECT_EQ(permissions->accessibility(), PermissionState::notAsked);
    permissions->promptAccessibility();
    EXPECT_EQ(permissions->accessibility(), PermissionState::granted);
    setAccessibility(true);
}

TEST_F(PermissionsSession, TheWaylandWarningFollowsTheSessionType) {
    auto permissions = systemPermissions();
    const char* display = std::getenv("WAYLAND_DISPLAY");
    ASSERT_EQ(display, nullptr);
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
    EXPECT_TRUE(permissions->waylandSession());
    ::setenv("XDG_SESSION_TYPE", "x11", 1);
    EXPECT_FALSE(permissions->waylandSession());
    ::unsetenv("XDG_SESSION_TYPE");
}

}  // namespace
}  // namespace kessa
