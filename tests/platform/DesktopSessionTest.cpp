// The session the desktop tests stand on: each server answers at its private address, as a user's
// desktop would.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "support/DesktopSession.h"

namespace kessa {
namespace {

std::string output(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>/dev/null").c_str(), "r"), pclose);
    if (!pipe) return {};
    std::string text;
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) text += buffer.data();
    return text;
}

class DesktopSessionTest : public ::testing::Test {
protected:
    void SetUp() override { test::enterDesktopSession(); }
};

TEST_F(DesktopSessionTest, RuntimeFolderIsPrivateAndHoldsTheSockets) {
    const auto& session = test::desktopSession();
    const std::string folder = session.at("XDG_RUNTIME_DIR");
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_NE(session.at("DBUS_SESSION_BUS_ADDRESS").find(folder), std::string::npos);
    EXPECT_NE(session.at("PULSE_SERVER").find(folder), std::string::npos);
    EXPECT_EQ(session.at("DISPLAY").rfind(':', 0), 0u);
}

TEST_F(DesktopSessionTest, XServerRunsAnEwmhWindowManager) {
    EXPECT_NE(output("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id"), std::string::npos);
    EXPECT_NE(output("xprop -root _NET_SUPPORTED").find("_NET_ACTIVE_WINDOW"), std::string::npos);
}

TEST_F(DesktopSessionTest, AccessibilityIsEnabled) {
    const std::string reply = output(
        "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
        "org.freedesktop.DBus.Properties.Get string:org.a11y.Status string:IsEnabled");
    EXPECT_NE(reply.find("boolean true"), std::string::npos) << reply;
    EXPECT_NE(output("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress")
                  .find("unix:"),
              std::string::npos);
}

TEST_F(DesktopSessionTest, SoundServerHasSpeakersAndAMicrophone) {
    EXPECT_EQ(output("pactl get-default-sink"), "speakers\n");
    EXPECT_EQ(output("pactl get-default-source"), "mic\n");
    const std::string sources = output("pactl list short sources");
    EXPECT_NE(sources.find("vmic.monitor"), std::string::npos) << sources;
}

}  // namespace
}  // namespace kessa
