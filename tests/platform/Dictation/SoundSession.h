// What the sound tests stand on: the desktop session with an application object, the session's
// pactl, flite speech, and a feeder that keeps a low-latency stream playing into a sink (silence,
// then whatever is queued), so that a null sink delivers in small steady fragments.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KessaCore/Audio/WAV.h"

namespace kessa::test {

// Enters the desktop session and makes the application object once.
void enterSoundSession();

// Runs the main thread's events until done() holds or the time is up; returns done().
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
// Runs the main thread's events for that long.
void runFor(std::chrono::milliseconds duration);

// pactl's output for these arguments (no shell).
std::string pactl(const std::vector<std::string>& arguments);

// The words as flite speaks them.
WAV::Decoded speech(const std::string& words);

// Ready when constructed: the sink then runs at the feeder's pace.
class Feeder {
  public:
    // The server's buffer for speech a recogniser hears: with 20 ms a busy machine starves the stream,
    // and every underrun cuts a hole of silence into the words (0.1 to 0.3 s in 2 s at a load of 40).
    static constexpr int kSpeechLatencyMs = 300;

    Feeder(const std::string& sink, int sampleRate, int latencyMs = 20);
    ~Feeder();
    Feeder(const Feeder&) = delete;
    Feeder& operator=(const Feeder&) = delete;

    void queue(const std::vector<float>& samples);
    bool queueEmpty();
    // How far what the queue hands on runs ahead of what the sink plays: the pipe and the server's
    // buffer. Once the queue is empty, all of it has played this much later.
    std::chrono::milliseconds lead() const;
    // The player's process, whose stream the server names by it.
    pid_t pid() const { return pid_; }

  private:
    void run();
    void waitForSteadyPace(const std::string& sink);

    static constexpr int kPipeBytes = 4096;
    int sampleRate_;
    int latencyMs_;
    pid_t pid_ = -1;
    int pipe_ = -1;
    std::mutex lock_;
    std::deque<float> queued_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

}  // namespace kessa::test
