// What the desktop benchmarks share: a private desktop session started for the run and stopped after
// it, and the percentiles they report.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/BuildPaths.h"

namespace kessa::bench {

inline double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Runs the session script with one action; true when it succeeded.
inline bool session(const char* action, const std::string& envFile) {
    const pid_t child = fork();
    if (child == 0) {
        execl(kessa::test::paths::desktopSessionScript, kessa::test::paths::desktopSessionScript, action,
              envFile.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The benchmarks' main: starts a desktop session of its own, runs them, stops it and leaves.
[[noreturn]] inline void runOnPrivateSession(int argc, char** argv) {
    const std::string envFile = (std::filesystem::temp_directory_path() /
                                 ("kessa-bench-session-" + std::to_string(getpid()) + ".env"))
                                    .string();
    if (!session("start", envFile)) std::_Exit(1);
    setenv("KESSA_DESKTOP_SESSION_FILE", envFile.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool stopped = session("stop", envFile);
    std::fflush(stdout);
    // The Qt application would outlive its X server; leave without tearing it down.
    std::_Exit(stopped ? 0 : 1);
}

}  // namespace kessa::bench
