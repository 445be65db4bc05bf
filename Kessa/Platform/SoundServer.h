// The sound server as a meeting sees it: its sources, the client streams that play or record, and
// recordings of a source, of one playing stream, or of everything a sink plays, each delivered in
// 16 kHz mono 32-bit float blocks stamped with the host time (CLOCK_MONOTONIC nanoseconds) of their
// first sample. Blocks and the end of a recording reach their callbacks on the server's thread;
// after a recording is destroyed no more arrive.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "Kessa/Platform/AudioCapture.h"

namespace kessa {

class SoundServer {
  public:
    static constexpr int kSampleRate = 16000;
    static constexpr long kFragmentMs = 100;

    // A client stream: a sink-input (the client plays) or a source-output (the client records).
    struct ClientStream {
        enum class Kind { sinkInput, sourceOutput };
        Kind kind = Kind::sinkInput;
        std::uint32_t index = 0;
        bool corked = false;
        std::map<std::string, std::string> properties;  // the stream's proplist, e.g. application.name

        bool operator==(const ClientStream&) const = default;
    };

    // What to record.
    struct Target {
        enum class Kind { source, sinkInput, sinkMonitor };
        Kind kind = Kind::source;
        std::string name;             // source: its name; sinkMonitor: the sink's name, empty for the default
        std::uint32_t sinkInput = 0;  // sinkInput: the stream to watch

        static Target source(std::string name) { return {Kind::source, std::move(name), 0}; }
        static Target stream(std::uint32_t index) { return {Kind::sinkInput, {}, index}; }
        static Target sinkMonitor(std::string sink = {}) { return {Kind::sinkMonitor, std::move(sink), 0}; }
        bool operator==(const Target&) const = default;
    };

    // Why a recording could not be made, by the step that failed, with the server's error code.
    class Refusal : public std::runtime_error {
      public:
        enum class Step {
            server,   // no server
            denied,   // the server would not let us in
            device,   // the source, the stream or the sink's monitor is missing
            format,   // the sample format was refused
            reader,   // the stream could not be made
            monitor,  // the server refused to watch that one stream
            start,    // the stream failed before it was ready
        };
        Refusal(Step step, int code, const std::string& what)
            : std::runtime_error(what), step(step), code(code) {}
        Step step;
        int code;
    };

    // Samples and the host time of the first one.
    using Block = std::function<void(std::span<const float> samples, std::uint64_t hostTime)>;
    // The recording ended by itself: its source or stream went away, or it failed or was moved. Called
    // at most once, with the server's error code (0 when it gave none).
    using Ended = std::function<void(int code)>;

    // A running recording; destroying it stops it.
    class Recording {
      public:
        virtual ~Recording() = default;
    };

    // A client began to play: the new sink-input's index.
    using Added = std::function<void(std::uint32_t sinkInput)>;
    // A running watch of new playing streams; destroying it ends it.
    class Watch {
      public:
        virtual ~Watch() = default;
    };

    SoundServer() = default;
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;
    virtual ~SoundServer() = default;

    // A client began, changed or stopped recording: a source-output was added, changed or removed.
    using CaptureChanged = std::function<void()>;
    // The watch's connection to the server ended (the server stopped or was restarted); called once.
    using Lost = std::function<void()>;

    // The sources and the default one; throws AudioCapture::Refusal when the server cannot be reached.
    virtual AudioCapture::Listing sources() = 0;
    // Every client stream, sink-inputs first, each in the server's order; empty when unreachable.
    virtual std::vector<ClientStream> streams() = 0;
    // Starts recording; throws Refusal.
    virtual std::unique_ptr<Recording> record(const Target& target, Block block, Ended ended) = 0;
    // Tells of each sink-input the server adds from now on, on the server's thread; none when the
    // server cannot be reached.
    virtual std::unique_ptr<Watch> watchStreams(Added added) = 0;
    // Tells of every change to the server's source-outputs from now on, and of the loss of the server,
    // on the server's thread; none when the server cannot be reached.
    virtual std::unique_ptr<Watch> watchCapture(CaptureChanged changed, Lost lost) = 0;

    // The system's server (a connection made for each call or recording).
    static SoundServer& system();
};

}  // namespace kessa
