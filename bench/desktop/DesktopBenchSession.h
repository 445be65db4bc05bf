// The main of a desktop benchmark: it starts a private desktop session for the run, runs the
// benchmarks in it and stops it afterwards.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kessa::bench {

// Runs the session script with one action; true when it succeeded.
inline bool desktopSession(const char* action, const std::string& envFile) {
    const pid_t child = fork();
    if (child == 0) {
        execl(KESSA_DESKTOP_SESSION_SCRIPT, KESSA_DESKTOP_SESSION_SCRIPT, action, envFile.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline int runInDesktopSession(int argc, char** argv) {
    const std::string envFile = (std::filesystem::temp_directory_path() /
                                 ("kessa-bench-session-" + std::to_string(getpid()) + ".env"))
                                    .string();
    if (!desktopSession("start", envFile)) return 1;
    setenv("KESSA_DESKTOP_SESSION_FILE", envFile.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool stopped = desktopSession("stop", envFile);
    std::fflush(stdout);
    // The Qt application would outlive its X server; leave without tearing it down.
    std::_Exit(stopped ? 0 : 1);
}

}  // namespace kessa::bench
