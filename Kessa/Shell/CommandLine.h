// The kessa command line: which mode a list of arguments asks for. Modes are whole arguments,
// compared exactly; they are tried in a fixed order and the first one present wins, wherever it
// stands. Anything else, a near miss included, starts the application; "--help" (or "-h") anywhere
// prints the modes instead, before any of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kessa {

struct CommandLine {
    enum class Mode {
        help,
        installModels,
        benchMeeting,
        bench,
        selftestContext,
        selftestBrowser,
        selftestPaste,
        application,
    };

    struct Choice {
        Choice(Mode chosen = Mode::application, std::uint32_t windowNumber = 0, std::string pasted = {})
            : mode(chosen), window(windowNumber), text(std::move(pasted)) {}
        Mode mode = Mode::application;
        // The browser self-test's window.
        std::uint32_t window = 0;
        // The paste self-test's text.
        std::string text;
        bool operator==(const Choice&) const = default;
    };

    // The arguments as the process got them, the program's path first.
    static Choice choose(const std::vector<std::string>& arguments);

    // The paste self-test's wait: the number after the first "--delay", when it reads whole as a
    // decimal number. A value that is no number, negative or not finite means no wait.
    static double delaySeconds(const std::vector<std::string>& arguments);

    // A decimal whole number that fits in 32 bits unsigned, an optional leading plus sign accepted.
    static std::optional<std::uint32_t> windowNumber(const std::string& text);

    // What "--help" prints: every mode, and which of them need an X display.
    static const char* helpText();

    // Started from the autostart entry.
    static constexpr const char* kAtLogin = "--at-login";
    static bool launchedAtLogin(const std::vector<std::string>& arguments);
};

}  // namespace kessa
