// The meeting's clock, and the writer of one meeting channel: it converts captured audio to 16 kHz
// mono, appends it to the channel's CAF file (owner-only from creation), keeps the channel clock and
// its marks file, and cuts the sound into utterances, which carry the samples as the file keeps them.
// File positions always equal the samples handed on, even after a failed write. Beside it, what feeds
// the two channels: the microphone channel, the call-sound tap with its mixer, and the sound server's
// client streams seen as audio processes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Kessa/Meetings/SoundReturn.h"
#include "Kessa/Platform/SoundServer.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/SerialQueue.h"
#include "KessaCore/Meetings/Store/MeetingRows.h"
#include "KessaCore/Meetings/Timeline/ChannelClock.h"
#include "KessaCore/Meetings/Timeline/UtteranceCutter.h"

typedef struct sf_private_tag SNDFILE;
class QObject;

namespace kessa {

struct MeetingTime {
    std::uint64_t start = 0;  // host ticks: CLOCK_MONOTONIC nanoseconds

    explicit MeetingTime(std::uint64_t start) : start(start) {}

    // Seconds per host tick.
    static double timebase();
    // The current host time.
    static std::uint64_t hostNow();

    // Meeting seconds of a host time; negative before the start.
    double seconds(std::uint64_t hostTime) const;
    double now() const { return seconds(hostNow()); }
};

// Interleaved 32-bit float samples at some rate and channel count.
struct AudioFormat {
    double sampleRate = 16000;
    int channels = 1;
    bool operator==(const AudioFormat&) const = default;
};

class SampleConverter;

class ChannelWriter {
  public:
    static constexpr int kRate = 16000;
    static constexpr double kClockTolerance = 0.25;
    static constexpr std::int64_t kHeaderRefreshSamples = kRate;  // the header follows every second

    using OnUtterance = std::function<void(const UtteranceCutter::Utterance&, double start, double end)>;
    using OnFailure = std::function<void(const Error&)>;

    // Creates the channel file (it must not exist yet) at 0600. Throws Error when it cannot.
    ChannelWriter(MeetingChannel channel, const std::filesystem::path& url, MeetingTime time,
                  OnUtterance onUtterance, OnFailure onFailure = {});
    ~ChannelWriter();
    ChannelWriter(const ChannelWriter&) = delete;
    ChannelWriter& operator=(const ChannelWriter&) = delete;

    // Copies the buffer and returns at once; any thread. A malformed buffer is dropped.
    void append(std::span<const float> interleaved, AudioFormat format, std::uint64_t hostTime);
    // Reports the open utterance after every earlier buffer, then calls `then` on the writer's queue.
    void finish(std::function<void()> then);
    // Blocks until everything queued before the call has been done.
    void waitForWrites();
    // Brings the file's header up to every sample written before the call, so that the file reads
    // whole while no sound comes (its capture lost the sound server); any thread.
    void settle();

    // Samples handed to the channel file so far (read after waitForWrites()).
    std::int64_t written() const { return written_; }
    MeetingChannel channel() const { return channel_; }

    // A sample as the channel file keeps it (16 bits, 1 is 32768, rounded half away from zero and
    // clipped), and as a reader of the file gets it back.
    static std::int16_t pcmValue(float sample);
    static float kept(std::int16_t value) { return static_cast<float>(value) / 32768.0f; }

    // The marks file of a channel file: its extension replaced by "marks.json".
    static std::filesystem::path marks(const std::filesystem::path& channelFile);

  private:
    void process(std::vector<float> samples, AudioFormat format, double time);
    void writeMarks();
    void writeSamples(std::span<const std::int16_t> samples);
    void report(const UtteranceCutter::Utterance& utterance);
    void fail(const Error& error);

    MeetingChannel channel_;
    SNDFILE* file_ = nullptr;
    std::filesystem::path url_;
    std::unique_ptr<SampleConverter> converter_;
    std::int64_t written_ = 0;
    std::int64_t fileFrames_ = 0;  // frames the file really holds
    std::int64_t headerAt_ = 0;    // frames when the header was last refreshed
    ChannelClock clock_{kRate, kClockTolerance};
    UtteranceCutter cutter_;
    MeetingTime time_;
    OnUtterance onUtterance_;
    OnFailure onFailure_;
    bool failed_ = false;
    std::filesystem::path marksFile_;
    size_t marksWritten_ = 0;
    SerialQueue queue_;  // last: stopped before the state its jobs use
};

// Sets the 'data' chunk size of a CAF channel file from its byte length (whole 16-bit frames; a torn
// last byte is cut off) and returns the frame count. Throws Error when the file is not such a file.
std::int64_t repairChannelFile(const std::filesystem::path& path);

// The user's microphone into the "you" writer. The source is chosen as dictation chooses it (a
// missing chosen source gives the default one, silently). When the recording ends by itself (the
// source went away, the stream failed or was moved) the channel starts again on the main thread, into
// the same writer; a restart that fails goes to onFailure and the channel stays silent.
class MicChannel {
  public:
    // The writer and the server must outlive the channel.
    MicChannel(ChannelWriter& writer, std::optional<std::string> deviceUID,
               SoundServer& server = SoundServer::system());
    ~MicChannel();
    MicChannel(const MicChannel&) = delete;
    MicChannel& operator=(const MicChannel&) = delete;

    // Main thread. Throws MicRecorder::Failure: permissionDenied when the server refuses us, noInput
    // when there is no server or no source, deviceSelection(code) when the stream does not connect.
    void start();
    // Main thread; also on a channel that never started.
    void stop();

    // Main thread: a restart after the recording ended failed (once while the server is away).
    std::function<void(const Error&)> onFailure;
    // Main thread: the channel records again after the sound server came back.
    std::function<void()> onResumed;

    bool isRunning() const;
    // Whether the channel restarts by itself: from the first successful start until stop().
    bool isObserving() const { return observing_; }
    // The source being recorded; empty when stopped.
    std::string source() const;

  private:
    void restart();

    ChannelWriter& writer_;
    std::optional<std::string> deviceUID_;
    SoundServer& server_;
    bool observing_ = false;
    std::string source_;
    std::unique_ptr<SoundServer::Recording> recording_;
    std::uint64_t generation_ = 0;  // the recording an end belongs to
    bool serverLost_ = false;       // told, and waiting for the server
    SoundReturn serverBack_;
    std::unique_ptr<QObject> mainThread_;
};

// Sums the blocks of several streams sample for sample and hands on 100 ms blocks, each with the host
// time of its first sample (the first stream's). A stream that falls more than a second behind the
// others counts as silent for what it missed. Thread-safe.
class CallMixer {
  public:
    static constexpr std::size_t kBlock = SoundServer::kSampleRate / 10;
    static constexpr std::size_t kMaximumLag = 10 * kBlock;

    using Output = std::function<void(std::span<const float> samples, std::uint64_t hostTime)>;

    CallMixer(std::size_t streams, Output output);

    void add(std::size_t stream, std::span<const float> samples, std::uint64_t hostTime);
    // The stream delivers no more; the others go on without it.
    void remove(std::size_t stream);

  private:
    struct Lane {
        std::vector<float> samples;
        std::uint64_t hostTime = 0;  // of samples[0]
        bool active = true;
    };
    void drain();

    std::mutex lock_;
    std::vector<Lane> lanes_;
    Output output_;
};

// What the call application plays, into the "others" writer: one recording of each given sink-input's
// monitor, summed by a CallMixer. When the server refuses to watch one stream, the tap records the
// default sink's monitor (everything the computer plays) instead and says so through wholeOutput().
// Watching a stream does not change what the user hears. One instance serves one start.
class CallTap {
  public:
    class Failure : public Error {
      public:
        // step: "tap", "tap format", "device", "reader" or "start".
        Failure(std::string step, int status);
        const std::string& step() const { return step_; }
        int status() const { return status_; }

      private:
        std::string step_;
        int status_;
    };

    explicit CallTap(SoundServer& server = SoundServer::system());
    ~CallTap();
    CallTap(const CallTap&) = delete;
    CallTap& operator=(const CallTap&) = delete;

    // Main thread. `processes` are sink-input indices (AudioProcess::object of sink-inputs). Throws
    // Failure; what a failed start made is removed by stop() (or the destructor).
    void start(const std::vector<std::uint32_t>& processes, ChannelWriter& writer);
    // Main thread; a second stop does nothing.
    void stop();

    // Main thread: a tapped stream ended (its sink-input went away), so the recorder can look again.
    std::function<void()> onEnded;

    // The tap records everything the default sink plays, not the call's streams alone.
    bool wholeOutput() const { return wholeOutput_; }
    bool isRunning() const { return !recordings_.empty(); }

  private:
    std::unique_ptr<SoundServer::Recording> record(const SoundServer::Target& target, std::size_t lane);

    SoundServer& server_;
    std::shared_ptr<CallMixer> mixer_;
    std::vector<std::unique_ptr<SoundServer::Recording>> recordings_;
    ChannelWriter* writer_ = nullptr;
    bool wholeOutput_ = false;
    std::unique_ptr<QObject> mainThread_;
};

// A client stream of the sound server seen as an audio process: a sink-input plays (output when it is
// not corked), a source-output records (input when it is not corked).
struct AudioProcess {
    std::uint32_t object = 0;  // the stream's index
    std::int32_t pid = 0;      // application.process.id; 0 when unknown
    std::string bundleID;      // the app id: the lower-cased binary, else the lower-cased application name
    bool input = false;
    bool output = false;
    bool sinkInput = false;  // a playing stream, which a CallTap can watch

    bool operator==(const AudioProcess&) const = default;

    static AudioProcess from(const SoundServer::ClientStream& stream);
    // Every client stream, in the server's order; empty when the server cannot be reached.
    static std::vector<AudioProcess> all(SoundServer& server = SoundServer::system());
    // The family of a picked window: every stream whose pid is the window's process or one of its
    // descendants, and every stream whose app id equals the window's app id (compared lower-cased).
    static std::vector<AudioProcess> of(const std::string& app, std::int32_t windowPid,
                                        SoundServer& server = SoundServer::system());
    static std::vector<AudioProcess> of(const std::string& app, std::int32_t windowPid,
                                        const std::vector<AudioProcess>& processes);
    // Whether `pid` is `ancestor` or one of its descendants, by the parent chain in /proc/PID/stat.
    static bool descends(std::int32_t pid, std::int32_t ancestor);
};

}  // namespace kessa
