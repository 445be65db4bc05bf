// The sound server's sources and one recording stream at a time, in 16 kHz mono 32-bit float (the
// server converts). Chunks reach the callback on the server's own thread; after stop() returns no
// more arrive. Calls are made from one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kessa {

class AudioCapture {
  public:
    static constexpr int kSampleRate = 16000;

    struct Source {
        std::uint32_t index = 0;
        std::string name;
        std::string description;
        bool isMonitor = false;

        bool operator==(const Source&) const = default;
    };

    struct Listing {
        std::vector<Source> sources;
        std::optional<std::string> defaultSource;
    };

    // Why the server said no: the connection was not allowed, the sample format was refused, or any
    // other error with the server's own code.
    class Refusal : public std::runtime_error {
      public:
        enum class Kind { accessDenied, formatRefused, failed };
        Refusal(Kind kind, int code, const std::string& what)
            : std::runtime_error(what), kind(kind), code(code) {}
        Kind kind;
        int code;
    };

    using Chunk = std::function<void(std::span<const float>)>;

    AudioCapture() = default;
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;
    virtual ~AudioCapture() = default;

    // Every source the server has, and its default; throws Refusal when the server cannot be reached.
    virtual Listing list() = 0;
    // Records from the named source until stop(); throws Refusal.
    virtual void start(const std::string& source, Chunk chunk) = 0;
    virtual void stop() = 0;
};

}  // namespace kessa
