#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cmath>
#include <thread>

#include "Kessa/Dictation/AudioDevices.h"
#include "Kessa/Dictation/MicRecorder.h"
#include "Kessa/Platform/FakeAudioCapture.h"
#include "app/AppTestSupport.h"

namespace kessa {
namespace {

using Kind = MicRecorder::Failure::Kind;
using Refusal = AudioCapture::Refusal;

AudioCapture::Listing machine() {
    return {{{0, "speakers.monitor", "Monitor of Speakers", true},
             {1, "alsa_input.usb", "USB Microphone", false},
             {2, "alsa_input.pci", "Built-in Audio", false},
             {3, "nameless", "", false}},
            std::string("alsa_input.pci")};
}

using test::settle;

class MicRecorderTest : public ::testing::Test {
  protected:
    MicRecorderTest() {
        auto owned = std::make_unique<FakeAudioCapture>();
        capture = owned.get();
        capture->listing = machine();
        recorder = std::make_unique<MicRecorder>(std::move(owned));
    }

    FakeAudioCapture* capture;
    std::unique_ptr<MicRecorder> recorder;
};

TEST_F(MicRecorderTest, AudioDevicesListTheNamedSourcesThatAreNotMonitors) {
    EXPECT_EQ(AudioDevices::inputs(*capture),
              (std::vector<AudioDevices::Input>{{1, "alsa_input.usb", "USB Microphone"},
                                                {2, "alsa_input.pci", "Built-in Audio"}}));
    const auto inputs = AudioDevices::inputs(*capture);
    EXPECT_EQ(AudioDevices::device("alsa_input.pci", inputs), 2u);
    EXPECT_FALSE(AudioDevices::device("speakers.monitor", inputs));
    EXPECT_FALSE(AudioDevices::device("ALSA_INPUT.PCI", inputs));
    const auto choices = AudioDevices::choices(std::string("alsa_input.usb"), inputs);
    EXPECT_EQ(choices.chosenTitle(), "USB Microphone");
    capture->listRefusal = Refusal(Refusal::Kind::failed, 6, "refused");
    EXPECT_TRUE(AudioDevices::inputs(*capture).empty());
}

TEST_F(MicRecorderTest, SelectTakesTheSavedSourceElseTheDefaultWithANote) {
    EXPECT_EQ(MicRecorder::select(std::nullopt, *capture),
              (MicRecorder::Selection{"alsa_input.pci", std::nullopt}));
    EXPECT_EQ(MicRecorder::select(std::string("alsa_input.usb"), *capture),
              (MicRecorder::Selection{"alsa_input.usb", std::nullopt}));
    EXPECT_EQ(MicRecorder::select(std::string("bluez_source.gone"), *capture),
              (MicRecorder::Selection{"alsa_input.pci",
                                      "The chosen microphone is not connected: using the default."}));
    // A monitor is not a microphone, even when saved.
    EXPECT_EQ(MicRecorder::select(std::string("speakers.monitor"), *capture).note,
              MicRecorder::kNotConnectedNote);
}

TEST_F(MicRecorderTest, FailuresCarryTheirSentences) {
    struct Case {
        std::optional<Refusal> listRefusal, startRefusal;
        AudioCapture::Listing listing;
        Kind kind;
        std::string sentence;
    };
    const std::vector<Case> cases{
        {Refusal(Refusal::Kind::accessDenied, 1, ""), std::nullopt, machine(), Kind::permissionDenied,
         "Kessa is not allowed to use the microphone."},
        {Refusal(Refusal::Kind::failed, 6, ""), std::nullopt, machine(), Kind::deviceSelection,
         "The microphone could not be selected (PulseAudio error 6)."},
        {std::nullopt,
         std::nullopt,
         {{{0, "speakers.monitor", "Monitor of Speakers", true}}, "speakers.monitor"},
         Kind::noInput,
         "No microphone is available."},
        {std::nullopt, Refusal(Refusal::Kind::formatRefused, 3, ""), machine(), Kind::converter,
         "The microphone's format cannot be converted to 16 kHz."},
        {std::nullopt, Refusal(Refusal::Kind::failed, 5, ""), machine(), Kind::deviceSelection,
         "The microphone could not be selected (PulseAudio error 5)."},
        {std::nullopt, Refusal(Refusal::Kind::accessDenied, 1, ""), machine(), Kind::permissionDenied,
         "Kessa is not allowed to use the microphone."},
    };
    for (const auto& c : cases) {
        capture->listRefusal = c.listRefusal;
        capture->startRefusal = c.startRefusal;
        capture->listing = c.listing;
        try {
            recorder->start(std::nullopt);
            ADD_FAILURE() << c.sentence;
        } catch (const MicRecorder::Failure& failure) {
            EXPECT_EQ(failure.kind(), c.kind);
            EXPECT_EQ(std::string(failure.what()), c.sentence);
        }
        EXPECT_FALSE(capture->recordingSource());
        EXPECT_FALSE(capture->feed(std::vector<float>(320, 0.5f)));
    }
    capture->listRefusal = Refusal(Refusal::Kind::accessDenied, 1, "");
    EXPECT_FALSE(MicRecorder::requestPermission(*capture));
    capture->listRefusal.reset();
    EXPECT_TRUE(MicRecorder::requestPermission(*capture));
}

TEST_F(MicRecorderTest, StopWithoutStartAndAfterStopReturnsNothing) {
    EXPECT_TRUE(recorder->stop().empty());
    ASSERT_FALSE(recorder->start(std::nullopt));
    EXPECT_EQ(capture->recordingSource(), "alsa_input.pci");
    ASSERT_TRUE(capture->feed(std::vector<float>(320, 0.1f)));
    EXPECT_EQ(recorder->stop().size(), 320u);
    EXPECT_FALSE(capture->recordingSource());
    EXPECT_TRUE(recorder->stop().empty());
}

TEST_F(MicRecorderTest, LevelsFollowEachChunkOnTheMainThread) {
    std::vector<std::vector<float>> heard;
    const auto mainThread = std::this_thread::get_id();
    bool offMainThread = false;
    recorder->onLevels = [&](const std::vector<float>& levels) {
        offMainThread |= std::this_thread::get_id() != mainThread;
        heard.push_back(levels);
    };
    ASSERT_FALSE(recorder->start(std::nullopt));
    std::thread server([&] {
        capture->feed(std::vector<float>(800, 0.0f));
        std::vector<float> tone(800);
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(static_cast<float>(i) * 0.2f);
        capture->feed(tone);
    });
    server.join();
    ASSERT_TRUE(settle([&] { return heard.size() == 2; }));
    EXPECT_FALSE(offMainThread);
    ASSERT_EQ(heard[0].size(), 2u);  // 800 samples in windows of 400
    EXPECT_LT(heard[0][0], 0.01f);
    EXPECT_GT(heard[1][0], 0.5f);
    EXPECT_EQ(recorder->stop().size(), 1600u);
}

TEST_F(MicRecorderTest, TheCapHoldsExactly300SecondsAndReportsFullOnce) {
    int full = 0;
    std::size_t levelCalls = 0;
    recorder->onFull = [&] { ++full; };
    recorder->onLevels = [&](const std::vector<float>&) { ++levelCalls; };
    ASSERT_FALSE(recorder->start(std::nullopt));
    // 301 s in chunks of 20 ms (320 samples), then one chunk more.
    constexpr std::size_t kChunks = 301 * 50 + 1;
    std::thread server([&] {
        const std::vector<float> chunk(320, 0.05f);
        for (std::size_t i = 0; i < kChunks; ++i) capture->feed(chunk);
    });
    server.join();
    ASSERT_TRUE(settle([&] { return levelCalls == kChunks; }));
    EXPECT_EQ(full, 1);
    EXPECT_EQ(recorder->stop().size(), MicRecorder::kSampleCap);
}

TEST_F(MicRecorderTest, CallbacksQueuedBeforeTheRecorderIsGoneAreDropped) {
    bool called = false;
    recorder->onLevels = [&](const std::vector<float>&) { called = true; };
    ASSERT_FALSE(recorder->start(std::nullopt));
    capture->feed(std::vector<float>(320, 0.1f));
    recorder.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace kessa
