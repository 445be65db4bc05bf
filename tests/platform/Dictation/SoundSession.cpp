#include "platform/Dictation/SoundSession.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "Kessa/Platform/PulseAudioCapture.h"
#include "support/DesktopSession.h"
#include "support/EventWait.h"

extern char** environ;

namespace kessa::test {

namespace {

std::vector<char*> argv(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (auto& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Runs the program with its output on a pipe; returns what it wrote.
std::string run(std::vector<std::string> words) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    auto pointers = argv(words);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string output;
    std::array<char, 4096> buffer{};
    for (ssize_t got; spawned == 0 && (got = read(fds[0], buffer.data(), buffer.size())) > 0;)
        output.append(buffer.data(), static_cast<std::size_t>(got));
    close(fds[0]);
    if (spawned == 0) waitpid(pid, nullptr, 0);
    return output;
}

}  // namespace

void enterSoundSession() {
    // A feeder whose player died must not end the test program.
    signal(SIGPIPE, SIG_IGN);
    ensureDesktopApplication();
}

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit.count())
        test::waitForEvents(5);
    return done();
}

void runFor(std::chrono::milliseconds duration) {
    runUntil([] { return false; }, duration);
}

std::string pactl(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{"pactl"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return run(words);
}

WAV::Decoded speech(const std::string& words) {
    const auto file =
        std::filesystem::temp_directory_path() / ("kessa-speech-" + std::to_string(getpid()) + ".wav");
    run({"flite", "-t", words, "-o", file.string()});
    std::string bytes;
    if (FILE* input = std::fopen(file.c_str(), "rb")) {
        std::array<char, 4096> buffer{};
        for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), input)) > 0;)
            bytes.append(buffer.data(), got);
        std::fclose(input);
    }
    std::filesystem::remove(file);
    auto decoded = WAV::decode(bytes);
    if (!decoded) throw std::runtime_error("flite gave no speech");
    return *decoded;
}

Feeder::Feeder(const std::string& sink, int sampleRate, int latencyMs)
    : sampleRate_(sampleRate), latencyMs_(latencyMs) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("no pipe for the feeder");
    // A small pipe keeps what is queued close to what plays.
    fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<std::string> words{"pacat",
                                   "--playback",
                                   "--device=" + sink,
                                   "--raw",
                                   "--format=s16le",
                                   "--rate=" + std::to_string(sampleRate),
                                   "--channels=1",
                                   "--latency-msec=" + std::to_string(latencyMs),
                                   "--client-name=feeder"};
    auto pointers = argv(words);
    const int spawned = posix_spawnp(&pid_, "pacat", &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (spawned != 0) {
        close(fds[1]);
        throw std::runtime_error("pacat did not start");
    }
    pipe_ = fds[1];
    thread_ = std::thread([this] { run(); });
    waitForSteadyPace(sink);
}

// An idle null sink runs in 2 s blocks and keeps that pace until its current block ends. The sink is
// ready once its monitor has delivered without a gap of more than 50 ms for 200 ms.
void Feeder::waitForSteadyPace(const std::string& sink) {
    using Clock = std::chrono::steady_clock;
    std::mutex lock;
    Clock::time_point lastChunk{}, streakStart = Clock::now();
    PulseAudioCapture monitor;
    monitor.start(sink + ".monitor", [&](std::span<const float>) {
        std::lock_guard guard(lock);
        const auto now = Clock::now();
        if (now - lastChunk > std::chrono::milliseconds(50)) streakStart = now;
        lastChunk = now;
    });
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard guard(lock);
        const auto now = Clock::now();
        if (now - lastChunk < std::chrono::milliseconds(50) &&
            now - streakStart > std::chrono::milliseconds(200))
            break;
    }
    monitor.stop();
}

Feeder::~Feeder() {
    running_ = false;
    thread_.join();
    close(pipe_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

void Feeder::queue(const std::vector<float>& samples) {
    std::lock_guard guard(lock_);
    queued_.insert(queued_.end(), samples.begin(), samples.end());
}

std::chrono::milliseconds Feeder::lead() const {
    // The pipe, and pacat's own read of at most as much, in 16-bit samples; then the server's buffer.
    const long pipeMs = 2L * kPipeBytes / static_cast<long>(sizeof(std::int16_t)) * 1000 / sampleRate_;
    return std::chrono::milliseconds(pipeMs + latencyMs_);
}

bool Feeder::queueEmpty() {
    std::lock_guard guard(lock_);
    return queued_.empty();
}

void Feeder::run() {
    const std::size_t fragment = static_cast<std::size_t>(sampleRate_ / 50);  // 20 ms
    std::vector<std::int16_t> block(fragment);
    while (running_) {
        {
            std::lock_guard guard(lock_);
            for (auto& sample : block) {
                float value = 0;
                if (!queued_.empty()) {
                    value = queued_.front();
                    queued_.pop_front();
                }
                sample = static_cast<std::int16_t>(std::clamp(value, -1.0f, 1.0f) * 32767);
            }
        }
        // Blocks while the pipe is full: the server paces the feeder.
        if (write(pipe_, block.data(), block.size() * sizeof(std::int16_t)) < 0) return;
    }
}

}  // namespace kessa::test
