// A meeting's two sound channels on the session's sound server: the microphone from a null sink's
// monitor (and the default source "mic" after it goes), and the call tap on one feeder's stream while
// another feeder plays into the same sink "speakers".
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>

#include <spawn.h>
#include <sys/wait.h>

#include <QTimer>

#include "Kessa/Meetings/DesktopRecorderParts.h"
#include "Kessa/Meetings/FrameReader.h"
#include "Kessa/Meetings/MeetingAudio.h"
#include "Kessa/Meetings/MeetingRecorder.h"
#include "Kessa/Meetings/WindowPicker.h"
#include "Kessa/Platform/FakeWebTree.h"
#include "Kessa/Platform/FakeWindowSystem.h"
#include "Kessa/Platform/PulseSoundServer.h"
#include "app/Meetings/GeneratedMeeting.h"
#include "platform/Dictation/SoundSession.h"
#include "support/TestSupport.h"

extern char** environ;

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

// flite's voice at 16 kHz (it speaks at 8 kHz), by linear interpolation: close enough to the server's
// resampling for a correlation.
std::vector<float> at16k(const WAV::Decoded& sound) {
    if (sound.sampleRate == 16000) return sound.samples;
    const double step = sound.sampleRate / 16000.0;
    std::vector<float> samples;
    for (double at = 0; at + 1 < static_cast<double>(sound.samples.size()); at += step) {
        const auto i = static_cast<size_t>(at);
        const double t = at - static_cast<double>(i);
        samples.push_back(static_cast<float>((1 - t) * sound.samples[i] + t * sound.samples[i + 1]));
    }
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

// What a channel file holds so far: the writer refreshes the header once a second, so a copy is
// repaired (as after a crash) before it is read.
std::vector<float> samplesSoFar(const fs::path& file) {
    const fs::path copy = file.string() + ".read";
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    repairChannelFile(copy);
    std::vector<float> samples = test::readChannelFile(copy);
    fs::remove(copy);
    return samples;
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
    auto channelWriter =
        std::make_unique<ChannelWriter>(MeetingChannel::you, file, time, ChannelWriter::OnUtterance{});
    ChannelWriter& writer = *channelWriter;
    int failures = 0;
    {
        const auto spoken = test::speech("The budget review moves to Thursday morning.");
        test::Feeder feeder("micfeed", static_cast<int>(spoken.sampleRate));
        MicChannel channel(writer, "micsource");
        channel.onFailure = [&](const Error&) { ++failures; };
        channel.start();
        EXPECT_EQ(channel.source(), "micsource");
        feeder.queue(spoken.samples);
        const WAV::Decoded voice{at16k(spoken), 16000};
        ASSERT_TRUE(test::runUntil([&] { return feeder.queueEmpty(); }, 20s));
        test::runFor(500ms);
        writer.waitForWrites();
        const std::int64_t before = writer.written();
        EXPECT_GE(before, static_cast<std::int64_t>(voice.samples.size()));

        // The voice is in the file at 16 kHz: its energy, and its shape (best correlation over lags).
        const std::vector<float> recorded = samplesSoFar(file);
        ASSERT_GE(recorded.size(), voice.samples.size());
        EXPECT_GT(energy(recorded), 0.2 * energy(voice.samples));
        // Quarters of the voice are found in the recording, each at its own lag: on a loaded machine the
        // player underruns now and then, which shifts what follows.
        int found = 0;
        const size_t quarter = voice.samples.size() / 4;
        for (size_t part = 0; part < 4; ++part) {
            const std::vector<float> piece(voice.samples.begin() + part * quarter,
                                           voice.samples.begin() + (part + 1) * quarter);
            double own = 0;
            for (size_t i = 0; i < piece.size(); i += 2) own += static_cast<double>(piece[i]) * piece[i];
            double best = 0;
            for (size_t lag = 0; own > 0 && lag + piece.size() <= recorded.size(); ++lag) {
                double dot = 0, heard = 0;
                for (size_t i = 0; i < piece.size(); i += 2) {
                    dot += static_cast<double>(piece[i]) * recorded[lag + i];
                    heard += static_cast<double>(recorded[lag + i]) * recorded[lag + i];
                }
                if (heard > 0) best = std::max(best, dot / std::sqrt(own * heard));
            }
            if (best > 0.8) ++found;
        }
        EXPECT_GE(found, 2);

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
    const std::int64_t written = writer.written();
    channelWriter.reset();
    EXPECT_EQ(static_cast<std::int64_t>(samplesSoFar(file).size()), written);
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
        const std::vector<float> recorded = samplesSoFar(file);
        ASSERT_GT(recorded.size(), 16000u);
        const double callPower = power(recorded, 440);
        const double tonePower = power(recorded, 1250);
        EXPECT_GT(callPower, 1e-4);
        if (c.hearsTone)
            EXPECT_GT(tonePower, 0.05 * callPower);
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

// The picked window of a call whose process is `pid`; picked at once.
class PickedWindow final : public RecorderCapture {
  public:
    explicit PickedWindow(std::int32_t pid) : pid_(pid) {}
    void pick() override {
        QTimer::singleShot(0, [this] {
            if (onPicked) onPicked(std::string("org.example.call"));
        });
    }
    void stop() override {}
    void setPageArea(const WindowRect&) override {}
    std::optional<std::uint64_t> windowID() const override { return 1; }
    std::optional<std::int32_t> pid() const override { return pid_; }

  private:
    std::int32_t pid_;
};

class SilentTranscriber : public Transcriber {
  public:
    std::string modelID() const override { return "silent"; }
    Transcript transcribe(const std::vector<float>&, const std::optional<std::string>&,
                          const TermsSupplier&) override {
        return {"", 0.0, {}};
    }
};

// How many 50 ms pieces carry mostly this frequency.
int piecesOf(const std::vector<float>& samples, double frequency) {
    constexpr size_t kPiece = 800;
    int pieces = 0;
    for (size_t at = 0; at + kPiece <= samples.size(); at += kPiece) {
        const std::vector<float> piece(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                       samples.begin() + static_cast<std::ptrdiff_t>(at + kPiece));
        const double all = energy(piece);
        // A pure tone of amplitude a has a Goertzel power of a^2 / 4 and an energy of a^2 / 2.
        if (all > 1e-4 && power(piece, frequency) > 0.3 * all) ++pieces;
    }
    return pieces;
}

TEST_F(MeetingSoundSessionTest, ACallThatReplacesItsStreamIsHeardFromTheNewStreamsStart) {
    // Silence of another program keeps the sink at a steady pace.
    test::Feeder pace("speakers", 16000);
    // The call: one process that plays, stops and plays again with a new stream.
    const fs::path first = folder / "first.wav", second = folder / "second.wav";
    test::writeFile(first, WAV::encode(sine(440, 2.0), 16000));
    test::writeFile(second, WAV::encode(sine(880, 3.0), 16000));
    const std::string script = "sleep 1; paplay --device=speakers '" + first.string() +
                               "'; sleep 1; paplay --device=speakers '" + second.string() + "'";
    FakeWindowSystem windows;
    FakeWindowPicker picker;
    FakeWebTree web;
    FakeAppNames names;
    FakeFrameReader reader;
    RecorderParts parts = desktopRecorderParts({windows, picker, SoundServer::system(), web, names, reader});
    pid_t call = -1;
    parts.makeCapture = [&call] { return std::make_unique<PickedWindow>(call); };
    // The look for new streams would come too late to matter here: only the server's news can.
    parts.tapWatchMs = 600000;
    parts.tapRetryMs = 600000;
    MeetingStore store(KessaHome(folder.path()), false, true);
    MeetingRecorder recorder(
        store, std::make_shared<SilentTranscriber>(), [] { return Settings{}; }, [] { return std::nullopt; },
        parts);

    const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
    ASSERT_EQ(posix_spawnp(&call, "sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    recorder.start();
    ASSERT_TRUE(test::runUntil([&] { return recorder.isRecording(); }, 10s));
    const fs::path others = store.audio(recorder.state().meeting) / "others.caf";
    bool ended = false;
    ASSERT_TRUE(test::runUntil([&] { return ended = ended || waitpid(call, nullptr, WNOHANG) == call; }, 30s));
    // The channel file catches up with what was tapped.
    std::vector<float> recorded;
    test::runUntil(
        [&] {
            recorded = samplesSoFar(others);
            return piecesOf(recorded, 880) >= 60 - 6;
        },
        15s);
    recorder.stop();
    ASSERT_TRUE(test::runUntil([&] { return recorder.state().kind == MeetingRecorder::State::Kind::idle; }, 30s));

    // 40 and 60 pieces were played; a few may be lost while a stream is being tapped.
    EXPECT_GE(piecesOf(recorded, 440), 40 - 6);
    EXPECT_GE(piecesOf(recorded, 880), 60 - 6) << "the second stream from its start";
    EXPECT_LE(piecesOf(recorded, 880), 60 + 2);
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
