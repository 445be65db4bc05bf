// The real program meeting faults of its machine: a data folder it cannot use, signals while it waits
// for the user, its desktop going away.
#include <fstream>
#include <functional>
#include <sstream>

#include "program/ProgramSession.h"
#include "support/PrivateDesktopSession.h"

namespace kessa {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Program;

class ProgramFaultsTest : public test::ProgramSessionTest {
  protected:
    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) return true;
            std::this_thread::sleep_for(100ms);
        }
        return done();
    }
    // The program takes its data folder's lock (an flock) in its first moments; read from the kernel's
    // list, since taking it here to look would stand in the program's way.
    static bool holdsFlock(pid_t pid) {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);) {
            std::istringstream fields(line);
            std::string number, kind, mode, access;
            pid_t holder = 0;
            if (fields >> number >> kind >> mode >> access >> holder && kind == "FLOCK" && holder == pid)
                return true;
        }
        return false;
    }
};

TEST_F(ProgramFaultsTest, TheCouldNotStartAlertIsOnStderrTooAndEndsOnEveryQuitSignal) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        fs::create_directories(folder / "data");
        test::writeFile(folder / "data" / "settings.json", "{ not json");
        const fs::path errors = folder / "stderr.txt";
        Program kessa({}, environment(), errors);
        ASSERT_GT(kessa.pid(), 0);
        ASSERT_TRUE(waitForWindow(kessa.pid(), "Kessa could not start"));
        ::kill(kessa.pid(), signal);
        EXPECT_EQ(kessa.wait(30s), 1);
        EXPECT_FALSE(kessa.signal());
        const std::string said = test::readFile(errors);
        EXPECT_NE(said.find("Kessa could not start: "), std::string::npos) << said;
        EXPECT_NE(said.find("Folder: " + (folder / "data").string()), std::string::npos) << said;
        EXPECT_EQ(test::readFile(folder / "data" / "settings.json"), "{ not json") << "touched nothing";
    }
}

// The desktop ends under the running program while it dictates with the output muted: its window
// manager first, then its X server.
TEST_F(ProgramFaultsTest, TheWindowManagerThenTheXServerGoingAwayEndTheProgramWithTheOutputPutBack) {
    test::PrivateDesktopSession session;
    ASSERT_TRUE(session.started()) << session.startLog();
    fs::create_directories(folder / "data");
    test::writeFile(folder / "data" / "settings.json",
                    R"({"onboardingCompleted": true, "soundWhileRecording": "mute"})");
    const auto muted = [&] { return session.output("pactl get-sink-mute speakers") == "Mute: yes\n"; };
    ASSERT_FALSE(muted());
    const fs::path errors = folder / "stderr.txt";
    Program kessa({"--at-login"}, environment(session.variables()), errors);
    ASSERT_GT(kessa.pid(), 0);
    ASSERT_TRUE(waitFor([&] { return holdsFlock(kessa.pid()); }, 60s));
    // The launch, then the speech engine's start, run on the program's loop after the lock.
    ASSERT_TRUE(waitFor([&] { return fs::exists(folder / "data" / "Meetings" / "meetings.sqlite"); }, 60s));
    std::this_thread::sleep_for(3s);
    session.output("xdotool key ctrl+alt+space");
    ASSERT_TRUE(waitFor(muted, 30s)) << "the dictation did not start";

    ASSERT_TRUE(session.end("openbox"));
    EXPECT_FALSE(kessa.wait(2s)) << "the program needs no window manager";
    ASSERT_TRUE(session.end("Xvfb"));
    EXPECT_EQ(kessa.wait(30s), 1);
    EXPECT_FALSE(kessa.signal()) << "ended by signal " << kessa.signal().value_or(0);
    EXPECT_FALSE(muted()) << "the output stays muted";
    const std::string said = test::readFile(errors);
    EXPECT_NE(said.find("Kessa lost its display and leaves."), std::string::npos) << said;
}

}  // namespace
}  // namespace kessa
