// Speaker finding after the call: diarizes a finished meeting's "others" channel file, maps the turns
// to meeting time through the channel's marks and writes speaker numbers through the store. A marker
// file lies in the audio folder while the diarizer runs, so an attempt that never returned is not
// tried again.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "Kessa/Engines/Speakers/Diarizer.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Meetings/Timeline/ChannelClock.h"
#include "KessaCore/Meetings/Timeline/SpeakerAssignment.h"

typedef struct sf_private_tag SNDFILE;

namespace kessa {

class MeetingStore;

namespace MeetingSpeakers {

constexpr const char* kMarker = "speakers.attempt";
constexpr const char* kStoppedText =
    "Kessa stopped while finding who spoke, so this meeting keeps \"Others\"";
constexpr std::chrono::seconds kTimeLimit{600};

struct Outcome {
    enum class Kind { found, failed, silent, noModel, unsupported };
    Kind kind = Kind::silent;
    int count = 0;       // found
    std::string reason;  // failed

    static Outcome found(int count) { return {Kind::found, count, {}}; }
    static Outcome failed(std::string reason) { return {Kind::failed, 0, std::move(reason)}; }
    static Outcome silent() { return {Kind::silent, 0, {}}; }
    static Outcome noModel() { return {Kind::noModel, 0, {}}; }
    bool operator==(const Outcome&) const = default;
};

class Failure : public Error {
  public:
    enum class Kind { timedOut, notPCM };
    static Failure timedOut();
    static Failure notPCM();
    Kind kind() const { return kind_; }

  private:
    Failure(Kind kind, const std::string& description) : Error(description), kind_(kind) {}
    Kind kind_;
};

// The "others" channel file as the diarizer's sample source.
class PCMSource final : public SampleSource {
  public:
    // Throws Error when the file cannot be opened, Failure::notPCM when it is not 16 kHz mono.
    explicit PCMSource(const std::filesystem::path& file);
    ~PCMSource() override;
    PCMSource(const PCMSource&) = delete;
    PCMSource& operator=(const PCMSource&) = delete;

    std::int64_t sampleCount() const override { return sampleCount_; }
    // Throws Error when the read fails.
    std::int64_t copySamples(float* into, std::int64_t offset, std::int64_t count) override;

  private:
    std::int64_t sampleCount_ = 0;
    SNDFILE* file_ = nullptr;
    std::mutex lock_;
};

// One diarizer run over the source with the speaker-diarization folder; stops soon once `cancel` is set.
using Diarize = std::function<Diarizer::Result(PCMSource& source, const std::filesystem::path& models,
                                               const std::atomic<bool>& cancel)>;

// The diarizer's segments as turns in meeting milliseconds, through the channel's marks (halves
// rounded away from zero); with no marks a file second is its own meeting second.
std::vector<SpeakerTurn> turns(const Diarizer::Result& result, const std::vector<ChannelClock::Mark>& marks);

// Synchronous, never throws. `models` is the data folder's "Models" folder, absent when the speaker
// model is not installed.
Outcome finish(const std::string& meeting, MeetingStore& store,
               const std::optional<std::filesystem::path>& models);
// The same with another diarizer and time limit. After the limit the run is cancelled and waited for,
// so nothing reads the channel file once this returns.
Outcome finish(const std::string& meeting, MeetingStore& store,
               const std::optional<std::filesystem::path>& models, const Diarize& diarize,
               std::chrono::milliseconds limit = kTimeLimit);

}  // namespace MeetingSpeakers

}  // namespace kessa
