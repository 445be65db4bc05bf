// The meeting's clock, and the writer of one meeting channel: it converts captured audio to 16 kHz
// mono, appends it to the channel's CAF file (owner-only from creation), keeps the channel clock and
// its marks file, and cuts the sound into utterances. File positions always equal the samples handed
// on, even after a failed write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/SerialQueue.h"
#include "KessaCore/Meetings/Store/MeetingRows.h"
#include "KessaCore/Meetings/Timeline/ChannelClock.h"
#include "KessaCore/Meetings/Timeline/UtteranceCutter.h"

typedef struct sf_private_tag SNDFILE;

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

    // Samples handed to the channel file so far (read after waitForWrites()).
    std::int64_t written() const { return written_; }
    MeetingChannel channel() const { return channel_; }

    // The marks file of a channel file: its extension replaced by "marks.json".
    static std::filesystem::path marks(const std::filesystem::path& channelFile);

  private:
    void process(std::vector<float> samples, AudioFormat format, double time);
    void writeMarks();
    void writeSamples(std::span<const float> samples);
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

}  // namespace kessa
