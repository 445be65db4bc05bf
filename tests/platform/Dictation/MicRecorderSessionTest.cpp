// The microphone on the session's sound server: the default source "mic" is a remap of the null sink
// "vmic", into which a feeder plays silence and flite's speech.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "Kessa/Dictation/AudioDevices.h"
#include "Kessa/Dictation/MicRecorder.h"
#include "Kessa/Platform/PulseAudioCapture.h"
#include "platform/Dictation/SoundSession.h"

namespace kessa {
namespace {

using namespace std::chrono_literals;

void runFor(std::chrono::milliseconds duration) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The source index our record stream reads, from the server's own list of recording streams.
std::string sourceOfOurStream() {
    const std::string streams = test::pactl({"list", "short", "source-outputs"});
    const std::string sources = test::pactl({"list", "short", "sources"});
    // source-outputs: <index> <source index> <client> <driver> <spec>; the feeder plays, so ours is alone.
    const auto tab = streams.find('\t');
    if (tab == std::string::npos) return {};
    const std::string index = streams.substr(tab + 1, streams.find('\t', tab + 1) - tab - 1);
    for (std::size_t line = 0; line < sources.size();) {
        const std::size_t end = sources.find('\n', line);
        const std::string row = sources.substr(line, end - line);
        if (row.rfind(index + "\t", 0) == 0) {
            const auto nameStart = row.find('\t') + 1;
            return row.substr(nameStart, row.find('\t', nameStart) - nameStart);
        }
        if (end == std::string::npos) break;
        line = end + 1;
    }
    return {};
}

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
    MicRecorder recorder;
    std::vector<float> levels;
    recorder.onLevels = [&](const std::vector<float>& heard) { levels.insert(levels.end(), heard.begin(), heard.end()); };

    const auto started = std::chrono::steady_clock::now();
    ASSERT_FALSE(recorder.start(std::nullopt));
    runFor(800ms);
    const std::size_t quietLevels = levels.size();
    feeder.queue(words.samples);
    while (!feeder.queueEmpty()) runFor(50ms);
    runFor(600ms);
    const auto samples = recorder.stop();
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const double expected = elapsed * 16000;
    EXPECT_NEAR(static_cast<double>(samples.size()), expected, 320) << elapsed << " s";
    ASSERT_GT(quietLevels, 20u);
    const float loudestQuiet = *std::max_element(levels.begin() + 2, levels.begin() + static_cast<long>(quietLevels));
    const float loudestSpoken = *std::max_element(levels.begin() + static_cast<long>(quietLevels), levels.end());
    EXPECT_LT(loudestQuiet, 0.05f);
    EXPECT_GT(loudestSpoken, 0.5f);
    // The speech ends in silence again.
    EXPECT_LT(levels.back(), 0.05f);
}

TEST_F(MicRecorderSessionTest, ASavedSourcePicksThatSourceAndAnUnknownOneFallsBackWithTheNote) {
    test::Feeder feeder("vmic", 8000);
    const std::string module = test::pactl({"load-module", "module-remap-source", "source_name=desk",
                                            "master=vmic.monitor", "source_properties=device.description=Desk"});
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
    setenv("PULSE_SERVER", ("unix:" + std::string(std::getenv("XDG_RUNTIME_DIR")) + "/no-such-socket").c_str(), 1);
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
