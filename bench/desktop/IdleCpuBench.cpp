// What the running kessa costs while nobody uses it: the share of one core its process takes over
// 10 s, and how often its main thread and all its threads wake, with only the tray icon (a tray host
// runs, no window is open), with the main window on Home in front, with Home minimised, with Home
// behind another window that has the focus, and with onboarding's models step in front (both sphere
// views); then how long it takes to end after SIGTERM. A fresh data folder, no models; each case is a
// fresh process measured after 4 s of settling, the tray-only one started as the autostart entry starts
// it (--at-login) and given 8 s, as its launch's work runs with no window to wait for. KESSA_TEST_PROGRAM
// names another build of kessa to measure (an older one, for a figure before a change).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "Kessa/Platform/WindowSystem.h"
#include "bench/desktop/PrivateSession.h"
#include "program/RunningProgram.h"
#include "support/DesktopSession.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

using namespace std::chrono_literals;

// The times a thread was put to sleep and woken, voluntarily or not, so far.
long switchesOf(const std::string& statusFile) {
    std::ifstream status(statusFile);
    long total = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

// The main thread's switches, and every thread's.
std::pair<long, long> wakeups(pid_t pid) {
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    long all = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(task, error))
        all += switchesOf(entry.path().string() + "/status");
    return {switchesOf(task + "/" + std::to_string(pid) + "/status"), all};
}

// User and system time of the process so far, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::stod(field);
        if (index == 15) {
            stime = std::stod(field);
            break;
        }
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}


std::optional<ClientWindow> waitForWindow(WindowSystem& windows, pid_t pid, const std::string& title) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const ClientWindow& window : windows.clientWindows())
            if (window.pid && *window.pid == pid && window.title == title) return window;
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

int xdotool(const std::string& arguments) {
    return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str());
}

enum class Scene { homeInFront, homeMinimised, homeBehindAnother, onboardingModels, trayOnly };

void BM_IdleCpu(benchmark::State& state) {
    test::enterDesktopSession();
    const auto scene = static_cast<Scene>(state.range(0));
    test::TempFolder folder;
    std::filesystem::create_directories(folder / "data");
    auto variables = programEnvironment(folder.path());
    std::string title = "Kessa";
    if (scene == Scene::onboardingModels) {
        variables.push_back("KESSA_OPEN_WELCOME=5");
        title = "Welcome to Kessa";
    } else {
        test::writeFile(folder / "data" / "settings.json", R"({"onboardingCompleted": true})");
        variables.push_back("KESSA_OPEN_WINDOW=home");
    }
    std::unique_ptr<Program> tray;
    if (scene == Scene::trayOnly) {
        variables.pop_back();
        tray = std::make_unique<Program>("trayer", std::vector<std::string>{"--edge", "top", "--align", "right",
                                                                           "--SetDockType", "true"},
                                         variables);
        std::this_thread::sleep_for(2s);
    }
    auto windows = makeX11WindowSystem();
    Program kessa(
        scene == Scene::trayOnly ? std::vector<std::string>{"--at-login"} : std::vector<std::string>{},
        variables);
    const auto window = scene == Scene::trayOnly ? std::optional<ClientWindow>() : waitForWindow(*windows, kessa.pid(), title);
    if (!window && scene != Scene::trayOnly) {
        state.SkipWithError("the window did not show");
        return;
    }
    std::unique_ptr<Program> other;
    if (scene == Scene::homeMinimised) {
        // A request that reaches the window manager before it has taken the window in is dropped.
        const std::string id = std::to_string(window->windowID);
        for (int tries = 0; tries < 20; ++tries) {
            xdotool("windowminimize " + id);
            std::this_thread::sleep_for(500ms);
            if (std::system(("xprop -id " + id + " WM_STATE 2>/dev/null | grep -q Iconic").c_str()) == 0)
                break;
        }
    }
    if (scene == Scene::homeBehindAnother) {
        // A second window of another program takes the focus; Home stays visible beside it.
        other = std::make_unique<Program>("/usr/bin/xmessage", std::vector<std::string>{"-geometry", "+900+600",
                                                                                   "in front"},
                                          variables);
        std::this_thread::sleep_for(1s);
    }
    std::this_thread::sleep_for(scene == Scene::trayOnly ? 8s : 4s);
    double share = 0;
    double mainWakes = 0, allWakes = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(kessa.pid());
        const auto [mainBefore, allBefore] = wakeups(kessa.pid());
        const auto started = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(10s);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        share = (cpuSeconds(kessa.pid()) - before) / wall;
        const auto [mainAfter, allAfter] = wakeups(kessa.pid());
        mainWakes = static_cast<double>(mainAfter - mainBefore) / wall;
        allWakes = static_cast<double>(allAfter - allBefore) / wall;
    }
    state.counters["core_percent"] = 100 * share;
    state.counters["main_wakeups_per_s"] = mainWakes;
    state.counters["all_wakeups_per_s"] = allWakes;
    // How long the user waits for it to be gone once asked to quit.
    const auto asked = std::chrono::steady_clock::now();
    ::kill(kessa.pid(), SIGTERM);
    const bool ended = kessa.wait(30s).has_value();
    state.counters["quit_seconds"] =
        ended ? std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count() : -1;
}
BENCHMARK(BM_IdleCpu)
    ->ArgName("scene")
    ->Arg(static_cast<int>(Scene::homeInFront))
    ->Arg(static_cast<int>(Scene::homeMinimised))
    ->Arg(static_cast<int>(Scene::homeBehindAnother))
    ->Arg(static_cast<int>(Scene::onboardingModels))
    ->Arg(static_cast<int>(Scene::trayOnly))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kessa

int main(int argc, char** argv) {
    kessa::bench::runOnPrivateSession(argc, argv);
}
