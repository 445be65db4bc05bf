#include "Kessa/Meetings/MeetingSpeakers.h"

#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "Kessa/Meetings/MeetingAudio.h"
#include "KessaCore/Base/PrivateFiles.h"
#include "KessaCore/Meetings/Store/MeetingStore.h"
#include "KessaCore/Meetings/Timeline/ChannelClock.h"
#include "KessaCore/Meetings/Timeline/SpeakerAssignment.h"
#include "KessaCore/Model/LocalModels.h"

namespace fs = std::filesystem;

namespace kessa::MeetingSpeakers {

namespace {

constexpr double kRate = 16000;
constexpr double kMinimumShare = 0.01;

std::vector<ChannelClock::Mark> readMarks(const fs::path& channelFile) {
    std::ifstream file(ChannelWriter::marks(channelFile), std::ios::binary);
    if (!file) return {};
    std::stringstream text;
    text << file.rdbuf();
    return ChannelClock::decodeMarks(text.str()).value_or(std::vector<ChannelClock::Mark>{});
}

std::int64_t meetingMs(float second, const std::vector<ChannelClock::Mark>& marks) {
    return std::llround(ChannelClock::time(static_cast<double>(second), marks, kRate) * 1000.0);
}

// Deletes the marker on every way out once it is written.
struct MarkerGuard {
    fs::path marker;
    ~MarkerGuard() {
        std::error_code ignored;
        fs::remove(marker, ignored);
    }
};

Diarizer::Result diarizeInstalled(PCMSource& source, const fs::path& models,
                                  const std::atomic<bool>& cancel) {
    Diarizer diarizer;
    diarizer.load(models / LocalModels::kSpeakerFolder);
    return diarizer.process(source, cancel);
}

}  // namespace

Failure Failure::timedOut() {
    return Failure(Kind::timedOut,
                   "it took longer than " + std::to_string(kTimeLimit.count() / 60) + " minutes");
}

Failure Failure::notPCM() {
    return Failure(Kind::notPCM, "the call's sound is not 16 kHz mono PCM");
}

PCMSource::PCMSource(const fs::path& file) {
    SF_INFO info{};
    file_ = sf_open(file.c_str(), SFM_READ, &info);
    if (file_ == nullptr)
        throw Error(std::string("The call's sound could not be read: ") + sf_strerror(nullptr));
    if (info.samplerate != 16000 || info.channels != 1) {
        sf_close(file_);
        file_ = nullptr;
        throw Failure::notPCM();
    }
    sampleCount_ = info.frames;
}

PCMSource::~PCMSource() {
    if (file_ != nullptr) sf_close(file_);
}

std::int64_t PCMSource::copySamples(float* into, std::int64_t offset, std::int64_t count) {
    const std::int64_t start = std::max<std::int64_t>(offset, 0);
    const std::int64_t wanted = std::min(sampleCount_ - start, count);
    if (wanted < 1) return 0;
    std::lock_guard guard(lock_);
    if (sf_seek(file_, start, SEEK_SET) < 0)
        throw Error(std::string("The call's sound could not be read: ") + sf_strerror(file_));
    const sf_count_t read = sf_readf_float(file_, into, wanted);
    if (read < 0) throw Error(std::string("The call's sound could not be read: ") + sf_strerror(file_));
    return read;
}

std::vector<SpeakerTurn> turns(const Diarizer::Result& result, const std::vector<ChannelClock::Mark>& marks) {
    std::vector<SpeakerTurn> turns;
    for (const Diarizer::Segment& segment : result.segments)
        turns.push_back({segment.label, meetingMs(segment.start, marks), meetingMs(segment.end, marks)});
    return turns;
}

Outcome finish(const std::string& meeting, MeetingStore& store, const std::optional<fs::path>& models) {
    return finish(meeting, store, models, diarizeInstalled, kTimeLimit);
}

Outcome finish(const std::string& meeting, MeetingStore& store, const std::optional<fs::path>& models,
               const Diarize& diarize, std::chrono::milliseconds limit) {
    const fs::path audio = store.audio(meeting);
    const fs::path channelFile = audio / "others.caf";
    const fs::path marker = audio / kMarker;

    std::error_code ignored;
    if (fs::exists(marker, ignored)) {
        fs::remove(marker, ignored);
        return Outcome::failed(kStoppedText);
    }

    std::vector<OthersLine> lines;
    try {
        for (const SpeechRow& row : store.timeline(meeting).speech)
            if (row.channel == MeetingChannel::others) lines.push_back({row.id, row.startMs, row.endMs});
    } catch (const std::exception&) {
        lines.clear();
    }
    if (lines.empty() || !fs::exists(channelFile, ignored)) return Outcome::silent();
    if (!models) return Outcome::noModel();

    const std::vector<ChannelClock::Mark> marks = readMarks(channelFile);

    try {
        PrivateFiles::write("", marker);
    } catch (const std::exception& error) {
        return Outcome::failed(error.what());
    }
    MarkerGuard guard{marker};

    std::unique_ptr<PCMSource> source;
    try {
        source = std::make_unique<PCMSource>(channelFile);
    } catch (const std::exception& error) {
        return Outcome::failed(error.what());
    }

    // The run goes on a thread of its own; after the limit it is told to stop and waited for, so
    // nothing reads the channel file once this returns.
    std::atomic<bool> cancel{false};
    std::promise<Diarizer::Result> promise;
    std::future<Diarizer::Result> result = promise.get_future();
    std::thread worker([&] {
        try {
            promise.set_value(diarize(*source, *models, cancel));
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    });
    const bool inTime = result.wait_for(limit) == std::future_status::ready;
    if (!inTime) cancel = true;
    worker.join();
    if (!inTime) return Outcome::failed(Failure::timedOut().what());

    Diarizer::Result found;
    try {
        found = result.get();
    } catch (const Diarizer::NoSpeech&) {
        return Outcome::silent();
    } catch (const std::exception& error) {
        return Outcome::failed(error.what());
    }

    const Speakers::Assignment assignment =
        Speakers::assign(lines, turns(found, marks), found.centroids, kMinimumShare);
    try {
        store.setSpeakers(assignment, meeting);
    } catch (const std::exception& error) {
        return Outcome::failed(error.what());
    }
    return Outcome::found(static_cast<int>(assignment.count));
}

}  // namespace kessa::MeetingSpeakers
