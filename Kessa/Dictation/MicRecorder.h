// The microphone for one recording at a time: 16 kHz mono float samples, capped at 300 s, with the
// loudness levels of each chunk handed to onLevels and the reaching of the cap to onFull, both on the
// main thread. start/stop/select run on the main thread; chunks arrive on the sound server's thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Kessa/Platform/AudioCapture.h"
#include "KessaCore/Base/Error.h"

class QObject;

namespace kessa {

class MicRecorder {
  public:
    static constexpr std::size_t kReservedSamples = 480'000;  // 30 s
    static constexpr std::size_t kSampleCap = 4'800'000;      // 300 s
    static constexpr long kLevelWindow = 400;                 // one level per 25 ms

    class Failure : public Error {
      public:
        enum class Kind { deviceSelection, permissionDenied, noInput, converter };

        static Failure deviceSelection(int status);
        static Failure permissionDenied();
        static Failure noInput();
        static Failure converter();

        Kind kind() const { return kind_; }
        int status() const { return status_; }  // the server's error, for deviceSelection

      private:
        Failure(Kind kind, int status, const std::string& description)
            : Error(description), kind_(kind), status_(status) {}
        Kind kind_;
        int status_;
    };

    // The source a recording reads and the note to show when the saved one was not there.
    struct Selection {
        std::string source;
        std::optional<std::string> note;

        bool operator==(const Selection&) const = default;
    };

    static constexpr const char* kNotConnectedNote =
        "The chosen microphone is not connected: using the default.";

    // On the system's sound server.
    MicRecorder();
    explicit MicRecorder(std::unique_ptr<AudioCapture> capture);
    ~MicRecorder();
    MicRecorder(const MicRecorder&) = delete;
    MicRecorder& operator=(const MicRecorder&) = delete;

    std::function<void(const std::vector<float>&)> onLevels;
    std::function<void()> onFull;

    // Throws Failure; returns the note for the overlay.
    std::optional<std::string> start(const std::optional<std::string>& deviceUID);
    // The samples since the last start; empty and idle afterwards (also when never started).
    std::vector<float> stop();

    // The saved device when it is connected, else the server's default input with the note. Throws
    // Failure: permissionDenied when the server refuses us, deviceSelection for any other connection
    // error, noInput when there is no microphone at all.
    static Selection select(const std::optional<std::string>& deviceUID, AudioCapture& capture);
    // Whether the sound server lets us in.
    static bool requestPermission();
    static bool requestPermission(AudioCapture& capture);

  private:
    void receive(std::span<const float> chunk);

    std::unique_ptr<AudioCapture> capture_;
    std::mutex lock_;
    std::vector<float> samples_;  // guarded by lock_
    bool running_ = false;        // guarded by lock_
    // Posted callbacks go through this object: destroying it drops those still queued.
    std::unique_ptr<QObject> mainThread_;
};

}  // namespace kessa
