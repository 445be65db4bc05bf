// A sound server of a test's own, for tests that kill it on purpose: the session's "speakers" and
// "vmic" null sinks and the "mic" source on vmic's monitor, its socket and state in a private folder.
// It can be killed and started again on the same socket. A child of the test, ended with it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

extern char** environ;

namespace kessa::test {

class PrivateSoundServer {
  public:
    PrivateSoundServer() {
        writeFile(folder_ / "default.pa",
                  "load-module module-native-protocol-unix socket=" + socket() + " auth-anonymous=1\n"
                  "load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers\n"
                  "load-module module-null-sink sink_name=vmic sink_properties=device.description=Virtual-microphone\n"
                  "load-module module-remap-source source_name=mic master=vmic.monitor "
                  "source_properties=device.description=Microphone\n"
                  "set-default-sink speakers\n"
                  "set-default-source mic\n");
        start();
    }
    ~PrivateSoundServer() { kill(); }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // What PULSE_SERVER names it by.
    std::string address() const { return "unix:" + socket(); }
    bool running() const { return pid_ > 0; }
    std::string log() const { return readFile(folder_ / "pulseaudio.log"); }

    // Starts the server on the same socket and waits until it answers; false when it does not.
    bool start() {
        if (running()) return true;
        std::vector<std::string> words{"pulseaudio", "--daemonize=no", "-n", "-F", (folder_ / "default.pa").string(),
                                       "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
                                       "--log-target=stderr"};
        std::vector<std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string variable = *entry;
            const auto name = variable.substr(0, variable.find('='));
            // Off the session's bus and display: the session's own server holds its names there.
            static const std::set<std::string> left{"PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "HOME",
                                                    "XDG_CONFIG_HOME",    "PULSE_SERVER",     "DISPLAY",
                                                    "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS",
                                                    "XDG_RUNTIME_DIR"};
            if (!left.contains(name)) variables.push_back(variable);
        }
        for (const char* name :
             {"PULSE_RUNTIME_PATH=", "PULSE_STATE_PATH=", "HOME=", "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR="})
            variables.push_back(name + folder_.path().string());
        std::vector<char*> argv, envp;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        for (auto& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        const std::string logFile = (folder_ / "pulseaudio.log").string();
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int spawned = posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            pid_ = -1;
            return false;
        }
        const std::string probe = "pactl --server=" + address() + " info >/dev/null 2>&1";
        for (int tries = 0; tries < 600; ++tries) {
            if (std::system(probe.c_str()) == 0) return true;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill();
        return false;
    }

    // Kills the server with SIGKILL and waits until it has ended.
    void kill() {
        if (!running()) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    std::string socket() const { return (folder_ / "native").string(); }

    TempFolder folder_;
    pid_t pid_ = -1;
};

}  // namespace kessa::test
