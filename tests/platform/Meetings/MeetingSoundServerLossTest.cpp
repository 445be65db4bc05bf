// A meeting recorded on a sound server of the test's own that is killed in the middle of the call:
// started again on the same socket, both channels go on in the same files after a marked gap; never
// started again, the meeting still stops cleanly. Either way what was written before stays whole.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Kessa/Meetings/AudioArchive.h"
#include "Kessa/Meetings/DesktopRecorderParts.h"
#include "Kessa/Meetings/FrameReader.h"
#include "Kessa/Meetings/MeetingRecorder.h"
#include "platform/Dictation/SoundSession.h"
#include "platform/Meetings/FakeCallProcess.h"
#include "support/PrivateSoundServer.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Mark = ChannelClock::Mark;

constexpr double kRate = 16000;
// How far a stamped capture time may sit from the moment the sample really came: the server's
// latency and one 100 ms fragment, well rounded up.
constexpr double kStampSlack = 0.5;
constexpr const char* kMicStopped = "The microphone stopped: ";

// One word of its own for each utterance, so that no line reads as an echo of another.
class CountingTranscriber : public Transcriber {
  public:
    std::string modelID() const override { return "counting"; }
    Transcript transcribe(const std::vector<float>&, const std::optional<std::string>&,
                          const TermsSupplier&) override {
        return {"utterance" + std::to_string(++count_), 0.9, {}};
    }

  private:
    std::atomic<int> count_ = 0;
};

double seconds(std::uint64_t from, std::uint64_t to) {
    return static_cast<double>(static_cast<std::int64_t>(to - from)) / 1e9;
}

// The frames a channel file's header states; none when libsndfile cannot open it.
std::optional<std::int64_t> statedFrames(const fs::path& file) {
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    if (sound == nullptr) return std::nullopt;
    sf_close(sound);
    return info.frames;
}

// The whole 16-bit frames the file's bytes hold after its data chunk's header and edit count.
std::optional<std::int64_t> heldFrames(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t offset = 8; offset + 12 <= bytes.size();) {
        std::uint64_t size = 0;
        for (int i = 0; i < 8; ++i) size = (size << 8) | static_cast<unsigned char>(bytes[offset + 4 + i]);
        if (bytes.compare(offset, 4, "data") == 0)
            return static_cast<std::int64_t>((bytes.size() - offset - 16) / 2);
        offset += 12 + size;
    }
    return std::nullopt;
}

std::vector<float> samples(const fs::path& file) {
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    if (sound == nullptr) return {};
    std::vector<float> all(static_cast<std::size_t>(info.frames));
    all.resize(static_cast<std::size_t>(sf_readf_float(sound, all.data(), info.frames)));
    sf_close(sound);
    return all;
}

double loudness(std::span<const float> part) {
    double sum = 0;
    for (float sample : part) sum += static_cast<double>(sample) * sample;
    return part.empty() ? 0 : std::sqrt(sum / static_cast<double>(part.size()));
}

std::vector<Mark> marks(const fs::path& file) {
    std::ifstream in(ChannelWriter::marks(file), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return ChannelClock::decodeMarks(text.str()).value_or(std::vector<Mark>{});
}

class MeetingSoundServerLoss : public ::testing::Test {
  protected:
    MeetingSoundServerLoss() {
        if (window && window->appID) names.names[*window->appID] = "Fake Call";
        parts.streamsOf = [this](const std::string&, std::optional<std::int32_t>) {
            std::set<std::uint32_t> streams;
            if (!others) return streams;
            for (const auto& process : AudioProcess::of("none", others->pid()))
                if (process.sinkInput) streams.insert(process.object);
            return streams;
        };
        recorder = std::make_unique<MeetingRecorder>(
            *store, std::make_shared<CountingTranscriber>(), [] { return Settings{}; },
            [] { return std::nullopt; }, parts);
        QObject::connect(recorder.get(), &AbstractMeetingRecorder::problemChanged, [this] {
            if (recorder->problem()) told.push_back(*recorder->problem());
        });
    }
    ~MeetingSoundServerLoss() override {
        recorder.reset();
        microphone.reset();
        others.reset();
        sound.kill();
        if (sessionServer) ::setenv("PULSE_SERVER", sessionServer->c_str(), 1);
    }

    std::string record() {
        recorder->start();
        EXPECT_TRUE(picker.pick(call.window()));
        EXPECT_TRUE(test::runUntil([&] { return recorder->isRecording(); }, 10s));
        return recorder->state().meeting;
    }

    void feedBoth() {
        microphone = std::make_unique<test::Feeder>("vmic", 16000);
        others = std::make_unique<test::Feeder>("speakers", 16000);
    }
    // One channel after the other, so that neither reads as the other's echo; true when both gained
    // a speech row.
    bool speakOnBoth(const std::string& meeting) {
        const int you = rows(meeting, MeetingChannel::you);
        microphone->queue(test::speech("The budget review moves to Thursday morning.").samples);
        if (!test::runUntil([&] { return rows(meeting, MeetingChannel::you) > you; }, 90s)) return false;
        const int theirs = rows(meeting, MeetingChannel::others);
        others->queue(test::speech("We will send the slides before the call.").samples);
        return test::runUntil([&] { return rows(meeting, MeetingChannel::others) > theirs; }, 90s);
    }
    int rows(const std::string& meeting, MeetingChannel channel) {
        int count = 0;
        for (const auto& row : store->timeline(meeting).speech) count += row.channel == channel;
        return count;
    }
    int toldMicStopped() const {
        int count = 0;
        for (const auto& text : told) count += text.rfind(kMicStopped, 0) == 0;
        return count;
    }
    fs::path channelFile(const std::string& meeting, const char* channel) {
        return store->audio(meeting) / (std::string(channel) + ".caf");
    }
    // Stops the meeting: it ends done, and each channel's archive holds at least that channel's
    // `frames`, less the archive's length slack.
    void stopWithArchives(const std::string& meeting, const std::map<std::string, std::int64_t>& frames) {
        bool stopped = false;
        recorder->stop([&] { stopped = true; });
        ASSERT_TRUE(test::runUntil([&] { return stopped; }, 60s));
        recorder->drainFiles();
        const auto rowsNow = store->meetings();
        ASSERT_EQ(rowsNow.size(), 1u);
        EXPECT_EQ(rowsNow[0].state, MeetingState::done);
        for (const char* channel : {"you", "others"}) {
            const auto archive = AudioArchive::archive(channelFile(meeting, channel));
            EXPECT_GE(AudioArchive::decodedFrames(archive).value_or(0),
                      frames.at(channel) - AudioArchive::kLengthSlackFrames)
                << channel;
        }
    }
    // The server is killed once both channels hold speech; returns what each file held then, read
    // once its header states every frame its bytes hold.
    std::map<std::string, std::vector<float>> killWithSpeechInBoth(const std::string& meeting) {
        EXPECT_TRUE(speakOnBoth(meeting)) << "no speech before the kill; told " << ::testing::PrintToString(told);
        killedFrom = MeetingTime::hostNow();
        sound.kill();
        killedBy = MeetingTime::hostNow();
        std::map<std::string, std::vector<float>> before;
        for (const char* channel : {"you", "others"}) {
            const fs::path file = channelFile(meeting, channel);
            EXPECT_TRUE(test::runUntil(
                [&] {
                    const auto stated = statedFrames(file);
                    return stated && *stated > 0 && stated == heldFrames(file);
                },
                60s))
                << channel << " reads " << statedFrames(file).value_or(-1) << " of "
                << heldFrames(file).value_or(-1) << " frames";
            before[channel] = samples(file);
            EXPECT_GT(loudness(before[channel]), 0.01) << channel << " holds no speech";
        }
        return before;
    }

    const bool entered = (test::enterSoundSession(), true);
    const std::optional<std::string> sessionServer =
        std::getenv("PULSE_SERVER") ? std::optional<std::string>(std::getenv("PULSE_SERVER")) : std::nullopt;
    test::PrivateSoundServer sound;
    const bool onPrivateServer = ::setenv("PULSE_SERVER", sound.address().c_str(), 1) == 0;
    test::TempFolder folder;
    std::unique_ptr<MeetingStore> store = std::make_unique<MeetingStore>(KessaHome(folder.path()), false, true);
    test::FakeCallProcess call{60000};
    std::unique_ptr<WindowSystem> windows = makeX11WindowSystem({}, 1.0);
    FakeWindowPicker picker;
    std::unique_ptr<WebTree> web = makeAtspiWebTree();
    FakeAppNames names;
    std::optional<ClientWindow> window = windows->window(call.window());
    std::unique_ptr<FrameReader> reader = makeTesseractFrameReader();
    RecorderParts parts = desktopRecorderParts({*windows, picker, SoundServer::system(), *web, names, *reader});
    // None without the server, whose absence the test then reports.
    std::unique_ptr<test::Feeder> microphone =
        sound.running() ? std::make_unique<test::Feeder>("vmic", 16000) : nullptr;
    std::unique_ptr<test::Feeder> others =
        sound.running() ? std::make_unique<test::Feeder>("speakers", 16000) : nullptr;
    std::unique_ptr<MeetingRecorder> recorder;
    std::vector<std::string> told;
    std::uint64_t killedFrom = 0;
    std::uint64_t killedBy = 0;
};

TEST_F(MeetingSoundServerLoss, StartedAgainBothChannelsGoOnAfterAMarkedGapWithNothingLost) {
    ASSERT_TRUE(sound.running()) << sound.log();
    ASSERT_TRUE(window && window->appID);
    const std::string meeting = record();
    auto before = killWithSpeechInBoth(meeting);
    ASSERT_TRUE(test::runUntil([&] { return toldMicStopped() > 0; }, 30s)) << ::testing::PrintToString(told);

    // The server is away a while, then back on the same socket; the players come back as a call's do.
    test::runFor(1500ms);
    ASSERT_TRUE(sound.start()) << sound.log();
    const std::uint64_t back = MeetingTime::hostNow();
    feedBoth();
    std::uint64_t grown = 0;
    ASSERT_TRUE(test::runUntil(
        [&] {
            if (heldFrames(channelFile(meeting, "you")) <= static_cast<std::int64_t>(before["you"].size()) ||
                heldFrames(channelFile(meeting, "others")) <= static_cast<std::int64_t>(before["others"].size()))
                return false;
            grown = MeetingTime::hostNow();
            return true;
        },
        60s))
        << "the channels did not go on";
    ASSERT_TRUE(speakOnBoth(meeting)) << "no speech after the server came back; told "
                                      << ::testing::PrintToString(told);

    std::map<std::string, std::int64_t> lastFrames;
    for (const char* channel : {"you", "others"}) {
        SCOPED_TRACE(channel);
        const fs::path file = channelFile(meeting, channel);
        const auto now = samples(file);
        const auto& earlier = before[channel];
        ASSERT_GT(now.size(), earlier.size());
        EXPECT_TRUE(std::equal(earlier.begin(), earlier.end(), now.begin())) << "what came before changed";
        lastFrames[channel] = static_cast<std::int64_t>(now.size());
        EXPECT_GT(loudness(std::span(now).subspan(earlier.size())), 0.01) << "no speech after the gap";

        // The gap is a mark where the new sound begins, later than the old sound's end by the time
        // the server was away: at least from the kill to the new server, at most until the channel grew.
        const auto all = marks(file);
        const auto gap = std::find_if(all.begin(), all.end(), [&](const Mark& mark) {
            return mark.sample >= static_cast<std::int64_t>(earlier.size());
        });
        ASSERT_NE(gap, all.end()) << "no mark after the gap";
        EXPECT_EQ(gap->sample, static_cast<std::int64_t>(earlier.size()));
        const std::vector<Mark> old(all.begin(), gap);
        ASSERT_FALSE(old.empty());
        const double oldEnd = ChannelClock::time(static_cast<double>(earlier.size()) / kRate, old, kRate);
        const double skipped = gap->time - oldEnd;
        EXPECT_GE(skipped, seconds(killedBy, back) - kStampSlack);
        EXPECT_LE(skipped, seconds(killedFrom, grown) + kStampSlack);
    }

    // Told once that the microphone stopped, and the word goes once it records again.
    EXPECT_EQ(toldMicStopped(), 1) << ::testing::PrintToString(told);
    EXPECT_TRUE(!recorder->problem() || recorder->problem()->rfind(kMicStopped, 0) != 0) << *recorder->problem();

    ASSERT_NO_FATAL_FAILURE(stopWithArchives(meeting, lastFrames));

    // Found and whole at the next start.
    recorder.reset();
    store = std::make_unique<MeetingStore>(KessaHome(folder.path()), false, true);
    store->recover();
    EXPECT_EQ(store->meetings().at(0).state, MeetingState::done);
    EXPECT_GE(store->search("utterance", meeting, 20).size(), 4u);
    store->checkIntegrity();
}

TEST_F(MeetingSoundServerLoss, NeverBackTheMeetingStopsCleanlyWithWhatWasRecorded) {
    ASSERT_TRUE(sound.running()) << sound.log();
    ASSERT_TRUE(window && window->appID);
    const std::string meeting = record();
    const auto before = killWithSpeechInBoth(meeting);
    ASSERT_TRUE(test::runUntil([&] { return toldMicStopped() > 0; }, 30s)) << ::testing::PrintToString(told);
    // The channels keep looking for the server a while.
    test::runFor(2500ms);
    EXPECT_EQ(toldMicStopped(), 1) << ::testing::PrintToString(told);

    std::map<std::string, std::int64_t> heldBefore;
    for (const auto& [channel, held] : before) heldBefore[channel] = static_cast<std::int64_t>(held.size());
    ASSERT_NO_FATAL_FAILURE(stopWithArchives(meeting, heldBefore));
    EXPECT_GE(store->meetings().at(0).durationMs.value_or(0), 1000);
    EXPECT_FALSE(store->search("utterance", meeting, 10).empty());
    store->checkIntegrity();
}

}  // namespace
}  // namespace kessa
