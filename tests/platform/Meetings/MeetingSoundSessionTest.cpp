// A meeting's two sound channels on the session's sound server: the microphone from a null sink's
// monitor (and the default source "mic" after it goes), and the call tap on one feeder's stream while
// another feeder plays into the same sink "speakers".
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>

#include "Kessa/Meetings/MeetingAudio.h"
#include "Kessa/Platform/PulseSoundServer.h"
#include "platform/Dictation/SoundSession.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::vector<float> sine(double frequency, double seconds, float amplitude = 0.3f) {
    std::vector<float> samples(static_cast<size_t>(16000 * seconds));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * i / 16000.0));
    return samples;
}

std::vector<float> readSamples(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    std::vector<float> samples(static_cast<size_t>(info.frames));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

// Power of one frequency in the samples (Goertzel), per sample.
double power(const std::vector<float>& samples, double frequency) {
    const double k = 2 * std::cos(2 * std::numbers::pi * frequency / 16000.0);
    double s1 = 0, s2 = 0;
    for (float x : samples) {
        const double s = x + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double n = static_cast<double>(std::max<size_t>(samples.size(), 1));
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * n);
}

double energy(const std::vector<float>& samples) {
    double sum = 0;
    for (float x : samples) sum += static_cast<double>(x) * x;
    return samples.empty() ? 0 : sum / static_cast<double>(samples.size());
}

// The sink-input of a player, by its process.
std::optional<std::uint32_t> streamOf(pid_t pid) {
    for (const AudioProcess& process : AudioProcess::all())
        if (process.sinkInput && process.pid == pid) return process.object;
    return std::nullopt;
}

class MeetingSoundSessionTest : public ::testing::Test {
  protected:
    void SetUp() override { test::enterSoundSession(); }

    test::TempFolder folder;
    MeetingTime time{MeetingTime::hostNow()};
};

TEST_F(MeetingSoundSessionTest, MicrophoneRecordsTheVoiceAndRestartsOnTheDefaultWhenItsSourceGoes) {
    // A microphone of its own: a null sink the feeder plays into, and a source over its monitor.
    const std::string sink = test::pactl({"load-module", "module-null-sink", "sink_name=micfeed"});
    const std::string module =
        test::pactl({"load-module", "module-remap-source", "source_name=micsource", "master=micfeed.monitor",
                     "source_properties=device.description=Headset"});
    ASSERT_FALSE(sink.empty());
    ASSERT_FALSE(module.empty());
    const fs::path file = folder / "you.caf";
    ChannelWriter writer(MeetingChannel::you, file, time, {});
    int failures = 0;
    {
        test::Feeder feeder("micfeed", 16000);
        MicChannel channel(writer, "micsource");
        channel.onFailure = [&](const Error&) { ++failures; };
        channel.start();
        EXPECT_EQ(channel.source(), "micsource");
        const auto voice = test::speech("The budget review moves to Thursday morning.");
        ASSERT_EQ(voice.sampleRate, 16000);
        feeder.queue(voice.samples);
        ASSERT_TRUE(test::runUntil([&] { return feeder.queueEmpty(); }, 20s));
        test::runFor(500ms);
        writer.waitForWrites();
        const std::int64_t before = writer.written();
        EXPECT_GE(before, static_cast<std::int64_t>(voice.samples.size()));

        // The voice is in the file at 16 kHz: its energy, and its shape (best correlation over lags).
        const std::vector<float> recorded = readSamples(file);
        ASSERT_GE(recorded.size(), voice.samples.size());
        EXPECT_GT(energy(recorded), 0.2 * energy(voice.samples));
        double best = 0;
        const double norm = std::sqrt(energy(voice.samples) * static_cast<double>(voice.samples.size()));
        for (size_t lag = 0; lag + voice.samples.size() <= recorded.size(); lag += 1) {
            double dot = 0, own = 0;
            for (size_t i = 0; i < voice.samples.size(); i += 4) {
                dot += static_cast<double>(voice.samples[i]) * recorded[lag + i];
                own += static_cast<double>(recorded[lag + i]) * recorded[lag + i];
            }
            if (own > 0) best = std::max(best, dot * 2 / (norm * std::sqrt(own)));
        }
        EXPECT_GT(best, 0.9);

        // The chosen microphone is unplugged: the channel goes on with the default source.
        test::pactl({"unload-module", module.substr(0, module.find('\n'))});
        ASSERT_TRUE(test::runUntil([&] { return channel.source() == "mic"; }, 10s));
        EXPECT_TRUE(test::runUntil(
            [&] {
                writer.waitForWrites();
                return writer.written() > before + 8000;
            },
            8s));
        EXPECT_EQ(failures, 0);
        channel.stop();
    }
    test::pactl({"unload-module", sink.substr(0, sink.find('\n'))});
    writer.waitForWrites();
    EXPECT_EQ(static_cast<std::int64_t>(readSamples(file).size()), writer.written());
}

TEST_F(MeetingSoundSessionTest, CallTapHoldsTheCallStreamAloneAndSumsTwoStreams) {
    test::Feeder call("speakers", 16000);
    test::Feeder other("speakers", 16000);
    const auto callStream = streamOf(call.pid());
    const auto otherStream = streamOf(other.pid());
    ASSERT_TRUE(callStream && otherStream);
    {
        // The list of audio processes sees the players as pacat with their pids, playing.
        const auto processes = AudioProcess::of("pacat", 0);
        EXPECT_GE(processes.size(), 2u);
        for (const AudioProcess& process : processes) EXPECT_TRUE(process.output);
    }
    struct Case {
        std::vector<std::uint32_t> tapped;
        bool hearsTone;
    };
    for (const Case& c : std::vector<Case>{{{*callStream}, false}, {{*callStream, *otherStream}, true}}) {
        const fs::path file = folder / ("others-" + std::to_string(c.tapped.size()) + ".caf");
        ChannelWriter writer(MeetingChannel::others, file, time, {});
        CallTap tap;
        tap.start(c.tapped, writer);
        EXPECT_FALSE(tap.wholeOutput());
        call.queue(sine(440, 2.0));
        other.queue(sine(1250, 2.0));
        ASSERT_TRUE(test::runUntil([&] { return call.queueEmpty() && other.queueEmpty(); }, 20s));
        test::runFor(300ms);
        tap.stop();
        writer.waitForWrites();
        const std::vector<float> recorded = readSamples(file);
        ASSERT_GT(recorded.size(), 16000u);
        const double callPower = power(recorded, 440);
        const double tonePower = power(recorded, 1250);
        EXPECT_GT(callPower, 1e-4);
        if (c.hearsTone)
            EXPECT_GT(tonePower, 0.5 * callPower);
        else
            EXPECT_LT(tonePower, 0.01 * callPower);
    }
}

TEST_F(MeetingSoundSessionTest, ATappedStreamThatEndsCallsOnEnded) {
    ChannelWriter writer(MeetingChannel::others, folder / "others.caf", time, {});
    CallTap tap;
    int ended = 0;
    tap.onEnded = [&] { ++ended; };
    {
        test::Feeder call("speakers", 16000);
        const auto stream = streamOf(call.pid());
        ASSERT_TRUE(stream);
        tap.start({*stream}, writer);
        test::runFor(300ms);
        EXPECT_EQ(ended, 0);
    }
    EXPECT_TRUE(test::runUntil([&] { return ended > 0; }, 5s));
    test::runFor(200ms);
    EXPECT_EQ(ended, 1);
    tap.stop();
}

TEST_F(MeetingSoundSessionTest, AMissingStreamFailsAtTheDeviceStep) {
    ChannelWriter writer(MeetingChannel::others, folder / "others.caf", time, {});
    CallTap tap;
    try {
        tap.start({987654}, writer);
        ADD_FAILURE() << "started";
    } catch (const CallTap::Failure& failure) {
        EXPECT_EQ(failure.step(), "device");
    }
    tap.stop();
}

}  // namespace
}  // namespace kessa
