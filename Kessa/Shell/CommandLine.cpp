#include "Kessa/Shell/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace kessa {

namespace {

using Arguments = std::vector<std::string>;

bool has(const Arguments& arguments, const char* argument) {
    return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
}

// The argument right after the first one equal to `argument`.
std::optional<std::string> after(const Arguments& arguments, const char* argument) {
    const auto found = std::find(arguments.begin(), arguments.end(), argument);
    if (found == arguments.end() || std::next(found) == arguments.end()) return std::nullopt;
    return *std::next(found);
}

}  // namespace

std::optional<std::uint32_t> CommandLine::windowNumber(const std::string& text) {
    std::string digits = text;
    if (!digits.empty() && digits.front() == '+') digits.erase(0, 1);
    if (digits.empty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const unsigned long long value = std::stoull(digits);
    if (value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

CommandLine::Choice CommandLine::choose(const Arguments& arguments) {
    // The program's own path is no argument.
    const Arguments given(arguments.empty() ? arguments.begin() : std::next(arguments.begin()),
                          arguments.end());
    if (has(given, "--help") || has(given, "-h")) return {Mode::help};
    if (has(given, "--install-models")) return {Mode::installModels};
    if (has(given, "--bench-meeting")) return {Mode::benchMeeting};
    if (has(given, "--bench")) return {Mode::bench};
    if (has(given, "--selftest-context")) return {Mode::selftestContext};
    if (const auto number = after(given, "--selftest-browser"))
        if (const auto window = windowNumber(*number)) return {Mode::selftestBrowser, *window};
    if (const auto text = after(given, "--selftest-paste")) return {Mode::selftestPaste, 0, *text};
    return {Mode::application};
}

double CommandLine::delaySeconds(const Arguments& arguments) {
    const Arguments given(arguments.empty() ? arguments.begin() : std::next(arguments.begin()),
                          arguments.end());
    const auto value = after(given, "--delay");
    // strtod also reads "inf", "nan" and hexadecimal; only plain decimal text counts.
    if (!value || value->empty() || value->find_first_not_of("0123456789+-.eE") != std::string::npos)
        return 0;
    errno = 0;
    char* end = nullptr;
    const double seconds = std::strtod(value->c_str(), &end);
    if (end != value->c_str() + value->size() || errno == ERANGE) return 0;
    if (!std::isfinite(seconds) || seconds < 0) return 0;
    return seconds;
}

const char* CommandLine::helpText() {
    return "usage: kessa [--at-login]\n"
           "       kessa --install-models\n"
           "       kessa --bench <recordings folder> --ids a,b,c [--repeats 5] [--language-model <folder>]\n"
           "             [--vocabulary a,b] [--json <file>]\n"
           "       kessa --bench-meeting [hours] [--others <sound file>] [--rttm <file>] [--models <folder>] [--keep]\n"
           "       kessa --selftest-context\n"
           "       kessa --selftest-paste <text> [--delay <seconds>]\n"
           "       kessa --selftest-browser <window id>\n"
           "       kessa --help\n"
           "\n"
           "Without a mode kessa is the application: the tray item, the dictation keys, the recorder and the\n"
           "windows; --at-login starts it the way the autostart entry does, without the main window.\n"
           "  --install-models    copy the speech models from Debian's packages into the data folder, then\n"
           "                      download the neural speech model and the language model\n"
           "  --bench             run recordings through the dictation pipeline in every built-in mode and\n"
           "                      print latencies and word error rates, then PASS or FAIL\n"
           "  --bench-meeting     simulate a meeting (3 hours unless told) and print what it cost\n"
           "  --selftest-context  print what the context reader sees of the front window\n"
           "  --selftest-paste    paste a text into the front window\n"
           "  --selftest-browser  check whether a browser window's front tab shows a meeting\n"
           "The application and the self-tests need an X display; the other modes need none.\n"
           "KESSA_HOME names the data folder (else Kessa in $XDG_DATA_HOME or ~/.local/share), KESSA_HUB_URL\n"
           "the model hub.\n";
}

bool CommandLine::launchedAtLogin(const Arguments& arguments) {
    const Arguments given(arguments.empty() ? arguments.begin() : std::next(arguments.begin()),
                          arguments.end());
    return has(given, kAtLogin);
}

}  // namespace kessa
