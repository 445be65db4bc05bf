// The microphone on the session's sound server: the default source "mic" is a remap of the null sink
// "vmic", into which a feeder plays silence and flite's speech.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "Kessa/Dictation/AudioDevices.h"
#include "Kessa/Dictation/MicRecorder.h"
#include "Kessa/Platform/PulseAudioCapture.h"
#include "platform/Dictation/SoundSession.h"

namespace kessa {
namespace {

using namespace std::chrono_literals;

using test::runFor;

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
    return parts;
}
std::vector<std::string> rows(const std::string& text) {
    return split(text, '\n');
}
std::vector<std::string> columns(const std::string& row) {
    return split(row, '\t');
}

// The source index our record stream reads, from the server's own list of recording streams.
std::string sourceOfOurStream() {
    const std::string sources = test::pactl({"list", "short", "sources"});
    // source-outputs: <index> <source index> <client> <driver> <spec>; the remap modules' own streams
    // have no client ("-"), and the feeder plays, so ours is the one with a client.
    std::string index;
    for (const auto& row : rows(test::pactl({"list", "short", "source-outputs"}))) {
        const auto fields = columns(row);
        if (fields.size() > 2 && fields[2] != "-") index = fields[1];
    }
    if (index.empty()) return {};
    for (const auto& row : rows(sources)) {
        const auto fields = columns(row);
        if (fields.size() > 1 && fields[0] == index) return fields[1];
    }
    return {};
}

// The real capture, with the arrival time of each chunk.
class TimedCapture final : public AudioCapture {
  public:
    using Clock = std::chrono::steady_clock;

    Listing list() override { return capture_.list(); }
    void start(const std::string& source, Chunk chunk) override {
        capture_.start(source, [this, chunk](std::span<const float> samples) {
            if (first == Clock::time_point{}) first = Clock::now();
            last = Clock::now();
            lastSize = samples.size();
            chunk(samples);
        });
    }
    void stop() override { capture_.stop(); }

    Clock::time_point first{}, last{};
    std::size_t lastSize = 0;

  private:
    PulseAudioCapture capture_;
};

class MicRecorderSessionTest : public ::testing::Test {
  protected:
    void SetUp() override { test::enterSoundSession(); }
};

TEST_F(MicRecorderSessionTest, TheDevicesAreTheSourcesThatAreNotMonitors) {
    const auto inputs = AudioDevices::inputs();
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].uid, "mic");
    EXPECT_EQ(inputs[0].name, "Microphone");
    EXPECT_EQ(AudioDevices::device("mic"), inputs[0].id);
    EXPECT_FALSE(AudioDevices::device("vmic.monitor"));
    EXPECT_FALSE(AudioDevices::device("speakers.monitor"));
    PulseAudioCapture capture;
    EXPECT_EQ(capture.list().defaultSource, "mic");
    EXPECT_TRUE(MicRecorder::requestPermission());
}

TEST_F(MicRecorderSessionTest, TheSampleCountFollowsTheCaptureTimeAndTheLevelsFollowTheSpeech) {
    test::Feeder feeder("vmic", 8000);
    const auto words = test::speech("Kessa writes what you say.");
    ASSERT_EQ(words.sampleRate, 8000);
    auto owned = std::make_unique<TimedCapture>();
    TimedCapture& timed = *owned;
    MicRecorder recorder(std::move(owned));
    std::vector<float> levels;
    recorder.onLevels = [&](const std::vector<float>& heard) {
        levels.insert(levels.end(), heard.begin(), heard.end());
    };

    ASSERT_FALSE(recorder.start(std::nullopt));
    runFor(800ms);
    const std::size_t quietLevels = levels.size();
    feeder.queue(words.samples);
    while (!feeder.queueEmpty()) runFor(50ms);
    runFor(600ms);
    const auto samples = recorder.stop();
    // From the first chunk's arrival to the end of the last one.
    const double captured = std::chrono::duration<double>(timed.last - timed.first).count();
    const double expected = captured * 16000 + static_cast<double>(timed.lastSize);
    EXPECT_NEAR(static_cast<double>(samples.size()), expected, 320) << captured << " s";
    ASSERT_GT(quietLevels, 20u);
    const float loudestQuiet =
        *std::max_element(levels.begin() + 2, levels.begin() + static_cast<long>(quietLevels));
    const float loudestSpoken =
        *std::max_element(levels.begin() + static_cast<long>(quietLevels), levels.end());
    EXPECT_LT(loudestQuiet, 0.05f);
    EXPECT_GT(loudestSpoken, 0.5f);
    // The speech ends in silence again.
    EXPECT_LT(levels.back(), 0.05f);
}

TEST_F(MicRecorderSessionTest, ASavedSourcePicksThatSourceAndAnUnknownOneFallsBackWithTheNote) {
    test::Feeder feeder("vmic", 8000);
    const std::string module =
        test::pactl({"load-module", "module-remap-source", "source_name=desk", "master=vmic.monitor",
                     "source_properties=device.description=Desk"});
    ASSERT_FALSE(module.empty());
    MicRecorder recorder;
    EXPECT_FALSE(recorder.start(std::string("desk")));
    EXPECT_EQ(sourceOfOurStream(), "desk");
    runFor(200ms);
    EXPECT_FALSE(recorder.stop().empty());

    EXPECT_EQ(recorder.start(std::string("usb-headset-gone")), MicRecorder::kNotConnectedNote);
    EXPECT_EQ(sourceOfOurStream(), "mic");
    runFor(200ms);
    EXPECT_FALSE(recorder.stop().empty());
    test::pactl({"unload-module", module.substr(0, module.find('\n'))});
}

TEST_F(MicRecorderSessionTest, StopWithoutStartReturnsNothing) {
    MicRecorder recorder;
    EXPECT_TRUE(recorder.stop().empty());
    EXPECT_TRUE(recorder.stop().empty());
}

TEST_F(MicRecorderSessionTest, AServerThatCannotBeReachedIsADeviceSelectionFailure) {
    const std::string server = std::getenv("PULSE_SERVER");
    setenv("PULSE_SERVER",
           ("unix:" + std::string(std::getenv("XDG_RUNTIME_DIR")) + "/no-such-socket").c_str(), 1);
    MicRecorder recorder;
    try {
        recorder.start(std::nullopt);
        ADD_FAILURE() << "started without a server";
    } catch (const MicRecorder::Failure& failure) {
        EXPECT_EQ(failure.kind(), MicRecorder::Failure::Kind::deviceSelection);
        EXPECT_EQ(std::string(failure.what()), "The microphone could not be selected (PulseAudio error 6).");
    }
    EXPECT_FALSE(MicRecorder::requestPermission());
    EXPECT_TRUE(AudioDevices::inputs().empty());
    setenv("PULSE_SERVER", server.c_str(), 1);
}

}  // namespace
}  // namespace kessa
