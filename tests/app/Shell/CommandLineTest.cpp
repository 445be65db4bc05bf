#include <gtest/gtest.h>

#include "Kessa/Shell/CommandLine.h"

namespace kessa {
namespace {

using Mode = CommandLine::Mode;
using Choice = CommandLine::Choice;

std::vector<std::string> line(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/bin/kessa");
    return arguments;
}

TEST(CommandLineTest, FirstModePresentWinsWhereverItStands) {
    struct Case {
        std::vector<std::string> arguments;
        Choice choice;
    };
    const std::vector<Case> cases = {
        {{}, {Mode::application}},
        {{"--at-login"}, {Mode::application}},
        {{"--help"}, {Mode::help}},
        {{"-h"}, {Mode::help}},
        {{"--install-models", "--help"}, {Mode::help}},
        {{"--selftest-paste", "hi", "-h"}, {Mode::help}},
        {{"--HELP"}, {Mode::application}},
        {{"--bench", "--install-models"}, {Mode::installModels}},
        {{"--selftest-paste", "hi", "--install-models"}, {Mode::installModels}},
        {{"--bench", "--bench-meeting"}, {Mode::benchMeeting}},
        {{"--bench"}, {Mode::bench}},
        {{"--benchmark"}, {Mode::application}},
        {{"--BENCH"}, {Mode::application}},
        {{"--install"}, {Mode::application}},
        {{"--selftest-paste", "x", "--selftest-context"}, {Mode::selftestContext}},
        {{"--selftest-browser", "4194305"}, {Mode::selftestBrowser, 4194305}},
        {{"--selftest-browser", "+12"}, {Mode::selftestBrowser, 12}},
        {{"--selftest-browser", "4294967295"}, {Mode::selftestBrowser, 4294967295u}},
        {{"--selftest-browser", "4294967296"}, {Mode::application}},
        {{"--selftest-browser", "-1"}, {Mode::application}},
        {{"--selftest-browser", "12a"}, {Mode::application}},
        {{"--selftest-browser", ""}, {Mode::application}},
        {{"--selftest-browser"}, {Mode::application}},
        {{"--selftest-browser", "x", "--selftest-paste", "hello"}, {Mode::selftestPaste, 0, "hello"}},
        {{"--selftest-paste", "hello world"}, {Mode::selftestPaste, 0, "hello world"}},
        {{"--selftest-paste", "--delay", "2"}, {Mode::selftestPaste, 0, "--delay"}},
        {{"--selftest-paste"}, {Mode::application}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
        const Choice choice = CommandLine::choose(line(c.arguments));
        EXPECT_EQ(choice.mode, c.choice.mode) << shown;
        EXPECT_EQ(choice.window, c.choice.window) << shown;
        EXPECT_EQ(choice.text, c.choice.text) << shown;
    }
    // The program's own path is never taken for a mode.
    EXPECT_EQ(CommandLine::choose({"--bench"}).mode, Mode::application);
}

TEST(CommandLineTest, DelayIsAPlainDecimalNumberOfSecondsElseNoWait) {
    const std::vector<std::pair<std::vector<std::string>, double>> cases = {
        {{"--selftest-paste", "hi"}, 0},
        {{"--selftest-paste", "hi", "--delay", "1.5"}, 1.5},
        {{"--delay", "2", "--selftest-paste", "hi"}, 2},
        {{"--selftest-paste", "hi", "--delay"}, 0},
        {{"--selftest-paste", "hi", "--delay", "soon"}, 0},
        {{"--selftest-paste", "hi", "--delay", " 1"}, 0},
        {{"--selftest-paste", "hi", "--delay", "1s"}, 0},
        {{"--selftest-paste", "hi", "--delay", "-3"}, 0},
        {{"--selftest-paste", "hi", "--delay", "inf"}, 0},
        {{"--selftest-paste", "hi", "--delay", "nan"}, 0},
        {{"--selftest-paste", "hi", "--delay", "0x10"}, 0},
        {{"--selftest-paste", "hi", "--delay", "1e999"}, 0},
        {{"--selftest-paste", "hi", "--delay", "2e-1"}, 0.2},
        // The first "--delay" counts, even when it is the text to paste.
        {{"--selftest-paste", "--delay", "0.25"}, 0.25},
    };
    for (const auto& [arguments, seconds] : cases)
        EXPECT_DOUBLE_EQ(CommandLine::delaySeconds(line(arguments)), seconds);
}

TEST(CommandLineTest, LoginLaunchIsTheAutostartArgument) {
    EXPECT_TRUE(CommandLine::launchedAtLogin(line({"--at-login"})));
    EXPECT_FALSE(CommandLine::launchedAtLogin(line({})));
    EXPECT_FALSE(CommandLine::launchedAtLogin({"--at-login"}));
}

}  // namespace
}  // namespace kessa
