// A desktop session of a test's own, started and stopped with the same script as the shared one, for
// tests that end its servers on purpose (the shared session must stay up for every other test).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "support/BuildPaths.h"
#include "support/TestSupport.h"

namespace kessa::test {

class PrivateDesktopSession {
  public:
    PrivateDesktopSession() {
        const std::string command = std::string(kessa::test::paths::desktopSessionScript) + " start " +
                                    envFile().string() + " >>" + (folder_ / "start.log").string() + " 2>&1";
        // A busy machine can keep a server from coming up within the script's wait; it stops what it
        // started, so a second try begins afresh.
        bool started = false;
        for (int attempt = 0; attempt < 3 && !started; ++attempt) started = std::system(command.c_str()) == 0;
        if (!started) return;
        std::ifstream in(envFile());
        for (std::string line; std::getline(in, line);) {
            const auto equals = line.find('=');
            if (equals != std::string::npos) variables_[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    ~PrivateDesktopSession() {
        const std::string command = std::string(kessa::test::paths::desktopSessionScript) + " stop " +
                                    envFile().string() + " >>" + (folder_ / "start.log").string() + " 2>&1";
        [[maybe_unused]] const int ignored = std::system(command.c_str());
    }
    PrivateDesktopSession(const PrivateDesktopSession&) = delete;
    PrivateDesktopSession& operator=(const PrivateDesktopSession&) = delete;

    bool started() const { return variables_.contains("DISPLAY"); }
    // What the session script said, for a failure's message.
    std::string startLog() const { return readFile(folder_ / "start.log"); }
    const std::map<std::string, std::string>& variables() const { return variables_; }
    std::filesystem::path runtimeFolder() const { return variables_.at("XDG_RUNTIME_DIR"); }

    // The process id of one of the session's servers by its program name ("Xvfb", "openbox",
    // "pulseaudio"), when it still runs.
    std::optional<pid_t> server(const std::string& name) const {
        std::ifstream pids(runtimeFolder() / "pids");
        for (pid_t pid; pids >> pid;) {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string command;
            if (std::getline(comm, command) && command == name && ::kill(pid, 0) == 0) return pid;
        }
        return std::nullopt;
    }
    // Ends a server and waits until it is gone (it is not this process's child, so it is polled).
    bool end(const std::string& name, int signal = SIGKILL) const {
        const auto pid = server(name);
        if (!pid) return false;
        ::kill(*pid, signal);
        for (int tries = 0; tries < 600; ++tries) {
            std::ifstream stat("/proc/" + std::to_string(*pid) + "/stat");
            std::string pidText, command, state;
            if (!(stat >> pidText >> command >> state) || state == "Z") return true;
            ::usleep(50000);
        }
        return false;
    }

    // What a shell command prints when run on the session (its display, buses and sound server).
    std::string output(const std::string& command) const {
        std::string line = "env";
        for (const auto& [name, value] : variables_) line += " " + name + "='" + value + "'";
        FILE* pipe = ::popen((line + " " + command + " 2>/dev/null").c_str(), "r");
        if (!pipe) return "";
        std::string text;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
        ::pclose(pipe);
        return text;
    }

  private:
    std::filesystem::path envFile() const { return folder_ / "session.env"; }

    TempFolder folder_;
    std::map<std::string, std::string> variables_;
};

}  // namespace kessa::test
