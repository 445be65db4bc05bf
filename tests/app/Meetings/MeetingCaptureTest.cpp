#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cmath>

#include "Kessa/Dictation/MicRecorder.h"
#include "Kessa/Meetings/MeetingAudio.h"
#include "Kessa/Meetings/SoundReturn.h"
#include "Kessa/Platform/FakeSoundServer.h"
#include "app/AppTestSupport.h"
#include "app/Meetings/GeneratedMeeting.h"
#include "support/TestSupport.h"
#include "support/EventWait.h"

namespace kessa {
namespace {
namespace fs = std::filesystem;
using test::TempFolder;
using Target = SoundServer::Target;
using Step = SoundServer::Refusal::Step;

constexpr std::uint64_t kSecond = 1'000'000'000ULL;
constexpr std::uint64_t kStart = 1000 * kSecond;
// The sound server's error codes, as the fake passes them on.
constexpr int kAccess = 1;
constexpr int kNoEntity = 5;
constexpr int kConnectionRefused = 6;
constexpr int kKilled = 12;
constexpr int kNotSupported = 19;

using test::settle;

void drainEvents() {
    for (int i = 0; i < 5; ++i) test::waitForEvents(10);
}

AudioCapture::Source source(std::uint32_t index, std::string name, bool monitor = false) {
    const std::string description = "Device " + name;
    return {index, std::move(name), description, monitor};
}

class MicChannelTest : public ::testing::Test {
  protected:
    MicChannelTest() {
        server.listing.sources = {source(1, "usb-mic"), source(2, "built-in"),
                                  source(3, "speakers.monitor", true)};
        server.listing.defaultSource = "built-in";
    }

    TempFolder folder;
    FakeSoundServer server;
    std::unique_ptr<ChannelWriter> writer = std::make_unique<ChannelWriter>(
        MeetingChannel::you, folder / "you.caf", MeetingTime(kStart), ChannelWriter::OnUtterance{});
};

TEST_F(MicChannelTest, RecordsTheChosenSourceIntoTheWriterAndStops) {
    MicChannel channel(*writer, "usb-mic", server);
    channel.start();
    EXPECT_EQ(server.recording(), std::vector<Target>{Target::source("usb-mic")});
    EXPECT_TRUE(channel.isObserving());
    ASSERT_TRUE(server.feed(Target::source("usb-mic"), std::vector<float>(1600, 0.25f), kStart));
    writer->waitForWrites();
    EXPECT_EQ(writer->written(), 1600);

    channel.stop();
    EXPECT_TRUE(server.recording().empty());
    EXPECT_FALSE(channel.isObserving());
    EXPECT_FALSE(server.feed(Target::source("usb-mic"), std::vector<float>(160, 0.25f), kStart));
}

TEST_F(MicChannelTest, MissingChosenSourceTakesTheDefaultSilently) {
    MicChannel channel(*writer, "gone-mic", server);
    channel.start();
    EXPECT_EQ(channel.source(), "built-in");
    MicChannel plain(*writer, std::nullopt, server);
    plain.start();
    EXPECT_EQ(plain.source(), "built-in");
    plain.stop();
    channel.stop();
}

TEST_F(MicChannelTest, StartFailuresCarryTheMicrophoneTexts) {
    using Kind = AudioCapture::Refusal::Kind;
    struct Case {
        const char* name;
        std::function<void(FakeSoundServer&)> setUp;
        std::string description;
    };
    const std::vector<Case> cases{
        {"refused",
         [](FakeSoundServer& s) { s.listRefusal = AudioCapture::Refusal(Kind::accessDenied, kAccess, "no"); },
         "Kessa is not allowed to use the microphone."},
        {"no server",
         [](FakeSoundServer& s) {
             s.listRefusal = AudioCapture::Refusal(Kind::failed, kConnectionRefused, "no");
         },
         "No microphone is available."},
        {"no source", [](FakeSoundServer& s) { s.listing = {}; }, "No microphone is available."},
        {"only monitors",
         [](FakeSoundServer& s) {
             s.listing = {{source(3, "speakers.monitor", true)}, "speakers.monitor"};
         },
         "No microphone is available."},
        {"stream does not connect",
         [](FakeSoundServer& s) {
             s.refusals.push_back(
                 {Target::source("built-in"), SoundServer::Refusal(Step::start, kNoEntity, "x")});
         },
         "The microphone could not be selected (PulseAudio error " + std::to_string(kNoEntity) + ")."},
        {"denied at the stream",
         [](FakeSoundServer& s) {
             s.refusals.push_back(
                 {Target::source("built-in"), SoundServer::Refusal(Step::denied, kAccess, "x")});
         },
         "Kessa is not allowed to use the microphone."},
    };
    for (const Case& c : cases) {
        FakeSoundServer broken;
        broken.listing = server.listing;
        c.setUp(broken);
        MicChannel channel(*writer, std::nullopt, broken);
        try {
            channel.start();
            ADD_FAILURE() << c.name << ": started";
        } catch (const MicRecorder::Failure& failure) {
            EXPECT_EQ(std::string(failure.what()), c.description) << c.name;
        }
        EXPECT_FALSE(channel.isObserving()) << c.name;
        EXPECT_FALSE(channel.isRunning()) << c.name;
    }
}

TEST_F(MicChannelTest, EndedRecordingRestartsOnTheDefaultIntoTheSameFile) {
    MicChannel channel(*writer, "usb-mic", server);
    int failures = 0;
    channel.onFailure = [&](const Error&) { ++failures; };
    channel.start();
    server.feed(Target::source("usb-mic"), std::vector<float>(1600, 0.25f), kStart);
    // The microphone is unplugged: the source leaves the listing and its stream ends.
    server.listing.sources.erase(server.listing.sources.begin());
    ASSERT_TRUE(server.end(Target::source("usb-mic"), kKilled));
    ASSERT_TRUE(settle([&] { return channel.source() == "built-in"; }));
    EXPECT_EQ(server.recording(), std::vector<Target>{Target::source("built-in")});
    server.feed(Target::source("built-in"), std::vector<float>(1600, -0.25f), kStart + kSecond / 10);
    writer->waitForWrites();
    EXPECT_EQ(writer->written(), 3200);
    EXPECT_EQ(failures, 0);
    channel.stop();
    writer.reset();
    const auto samples = test::readChannelFile(folder / "you.caf");
    ASSERT_EQ(samples.size(), 3200u);
    EXPECT_GT(samples[100], 0.2f);
    EXPECT_LT(samples[3100], -0.2f);
}

TEST_F(MicChannelTest, FailedRestartCallsOnFailureOnceAndStaysSilent) {
    MicChannel channel(*writer, std::nullopt, server);
    std::vector<std::string> failures;
    channel.onFailure = [&](const Error& error) { failures.push_back(error.what()); };
    channel.start();
    server.listRefusal = AudioCapture::Refusal(AudioCapture::Refusal::Kind::accessDenied, kAccess, "no");
    server.end(Target::source("built-in"));
    ASSERT_TRUE(settle([&] { return !failures.empty(); }));
    drainEvents();
    EXPECT_EQ(failures, std::vector<std::string>{"Kessa is not allowed to use the microphone."});
    EXPECT_FALSE(channel.isRunning());
    EXPECT_TRUE(server.recording().empty());
    channel.stop();
}

TEST_F(MicChannelTest, StopDropsARestartStillQueuedAndNeverStartedStopIsHarmless) {
    MicChannel idle(*writer, std::nullopt, server);
    idle.stop();
    EXPECT_TRUE(server.requested().empty());

    MicChannel channel(*writer, std::nullopt, server);
    channel.start();
    channel.start();  // a second start replaces the recording, it does not add one
    EXPECT_EQ(server.recording().size(), 1u);
    server.end(Target::source("built-in"));
    channel.stop();
    drainEvents();
    EXPECT_TRUE(server.recording().empty());
    EXPECT_EQ(server.requested().size(), 2u);
}

// Main-thread events for a while, for what must not happen meanwhile.
void runEvents(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) test::waitForEvents(10);
}

TEST_F(MicChannelTest, ALostServerIsToldOnceAndTheChannelGoesOnInTheSameFileWhenItIsBack) {
    MicChannel channel(*writer, std::nullopt, server);
    std::vector<std::string> failures;
    int resumed = 0;
    channel.onFailure = [&](const Error& error) { failures.push_back(error.what()); };
    channel.onResumed = [&] { ++resumed; };
    channel.start();
    server.feed(Target::source("built-in"), std::vector<float>(1600, 0.25f), kStart);
    // The server is killed: nothing answers, and the stream fails.
    server.listRefusal =
        AudioCapture::Refusal(AudioCapture::Refusal::Kind::failed, kConnectionRefused, "Connection refused");
    ASSERT_TRUE(server.end(Target::source("built-in"), kConnectionRefused));
    ASSERT_TRUE(settle([&] { return !failures.empty(); }));
    // Several looks go by while it is away, without another word.
    runEvents(std::chrono::milliseconds(2500));
    EXPECT_EQ(failures, std::vector<std::string>{"No microphone is available."});
    EXPECT_FALSE(channel.isRunning());
    EXPECT_EQ(resumed, 0);

    // Back, but without its sources yet.
    const auto sources = server.listing.sources;
    server.listing.sources.clear();
    server.listRefusal.reset();
    runEvents(std::chrono::milliseconds(1500));
    EXPECT_FALSE(channel.isRunning());
    server.listing.sources = sources;
    ASSERT_TRUE(settle([&] { return channel.isRunning(); }));
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(failures.size(), 1u);
    ASSERT_TRUE(server.feed(Target::source("built-in"), std::vector<float>(1600, -0.25f), kStart + 5 * kSecond));
    writer->waitForWrites();
    EXPECT_EQ(writer->written(), 3200);
    // The time it missed is marked where the new sound begins.
    const auto marks = ChannelClock::decodeMarks(test::readFile(ChannelWriter::marks(folder / "you.caf")));
    ASSERT_TRUE(marks);
    EXPECT_NEAR(ChannelClock::time(0.1, *marks, 16000), 5.0, 1e-6);
    channel.stop();
}

TEST_F(MicChannelTest, StopEndsTheLookForALostServer) {
    MicChannel channel(*writer, std::nullopt, server);
    int failures = 0;
    channel.onFailure = [&](const Error&) { ++failures; };
    channel.start();
    server.listRefusal =
        AudioCapture::Refusal(AudioCapture::Refusal::Kind::failed, kConnectionRefused, "Connection refused");
    server.end(Target::source("built-in"), kConnectionRefused);
    ASSERT_TRUE(settle([&] { return failures == 1; }));
    channel.stop();
    server.listRefusal.reset();
    runEvents(std::chrono::milliseconds(2000));
    EXPECT_TRUE(server.recording().empty());
    EXPECT_EQ(server.requested().size(), 1u);
}

TEST(SoundReturn, CallsBackOnceTheServerAnswersAndNotAfterCancel) {
    bool answers = false;
    int looks = 0;
    SoundReturn back([&] { return ++looks, answers; }, std::chrono::milliseconds(10),
                     std::chrono::milliseconds(30));
    std::vector<std::string> called;
    back.await([&] { called.push_back("first"); });
    ASSERT_TRUE(settle([&] { return looks >= 3; }));
    // Waiting again only replaces what is called.
    back.await([&] { called.push_back("second"); });
    EXPECT_TRUE(back.waiting());
    answers = true;
    ASSERT_TRUE(settle([&] { return !called.empty(); }));
    runEvents(std::chrono::milliseconds(100));
    EXPECT_EQ(called, std::vector<std::string>{"second"});
    EXPECT_FALSE(back.waiting());

    answers = false;
    back.await([&] { called.push_back("third"); });
    back.cancel();
    answers = true;
    runEvents(std::chrono::milliseconds(100));
    EXPECT_EQ(called.size(), 1u);
}

TEST(CallMixer, SumsStreamsInBlocksStampedWithTheFirstSample) {
    std::vector<std::pair<std::vector<float>, std::uint64_t>> blocks;
    CallMixer mixer(2, [&](std::span<const float> samples, std::uint64_t hostTime) {
        blocks.emplace_back(std::vector<float>(samples.begin(), samples.end()), hostTime);
    });
    mixer.add(0, std::vector<float>(800, 0.1f), kStart);
    mixer.add(0, std::vector<float>(1600, 0.1f), kStart + kSecond / 20);
    EXPECT_TRUE(blocks.empty());  // the second stream has not delivered yet
    mixer.add(1, std::vector<float>(2000, 0.2f), kStart + 7);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].first.size(), CallMixer::kBlock);
    EXPECT_NEAR(blocks[0].first.front(), 0.3f, 1e-6);
    EXPECT_NEAR(blocks[0].first.back(), 0.3f, 1e-6);
    EXPECT_EQ(blocks[0].second, kStart);
    mixer.add(1, std::vector<float>(1200, 0.2f), kStart);
    EXPECT_EQ(blocks.size(), 1u);  // the first stream holds 800 samples only
    mixer.add(0, std::vector<float>(800, 0.1f), kStart);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1].second, kStart + kSecond / 10);  // 1600 samples after the first block

    // An ended stream is no longer waited for.
    mixer.remove(1);
    mixer.add(0, std::vector<float>(1600, 0.1f), kStart);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_NEAR(blocks[2].first.back(), 0.1f, 1e-6);
}

TEST(CallMixer, AStreamThatFallsASecondBehindCountsAsSilent) {
    size_t blocks = 0;
    CallMixer mixer(2, [&](std::span<const float> samples, std::uint64_t) {
        ++blocks;
        EXPECT_NEAR(samples[0], 0.5f, 1e-6);
    });
    for (int i = 0; i < 9; ++i) mixer.add(0, std::vector<float>(CallMixer::kBlock, 0.5f), kStart);
    EXPECT_EQ(blocks, 0u);
    mixer.add(0, std::vector<float>(CallMixer::kBlock, 0.5f), kStart);
    EXPECT_EQ(blocks, 1u);
}

class CallTapTest : public ::testing::Test {
  protected:
    TempFolder folder;
    FakeSoundServer server;
    std::unique_ptr<ChannelWriter> channel = std::make_unique<ChannelWriter>(
        MeetingChannel::others, folder / "others.caf", MeetingTime(kStart), ChannelWriter::OnUtterance{});
    ChannelWriter& writer = *channel;
};

TEST_F(CallTapTest, TwoTappedStreamsAreSummedIntoTheOthersFile) {
    CallTap tap(server);
    tap.start({7, 9}, writer);
    EXPECT_EQ(server.recording(), (std::vector<Target>{Target::stream(7), Target::stream(9)}));
    EXPECT_FALSE(tap.wholeOutput());
    for (int i = 0; i < 5; ++i) {
        server.feed(Target::stream(7), std::vector<float>(1600, 0.125f), kStart + i * kSecond / 10);
        server.feed(Target::stream(9), std::vector<float>(1600, 0.25f), kStart + i * kSecond / 10);
    }
    writer.waitForWrites();
    EXPECT_EQ(writer.written(), 8000);
    tap.stop();
    tap.stop();
    EXPECT_TRUE(server.recording().empty());
    channel.reset();
    const auto samples = test::readChannelFile(folder / "others.caf");
    ASSERT_EQ(samples.size(), 8000u);
    EXPECT_NEAR(samples[4000], 0.375f, 1e-3);
}

TEST_F(CallTapTest, AnEndedStreamCallsOnEndedAndTheOtherGoesOn) {
    CallTap tap(server);
    int ended = 0;
    tap.onEnded = [&] { ++ended; };
    tap.start({7, 9}, writer);
    server.end(Target::stream(9), kKilled);
    ASSERT_TRUE(settle([&] { return ended == 1; }));
    server.feed(Target::stream(7), std::vector<float>(1600, 0.125f), kStart);
    writer.waitForWrites();
    EXPECT_EQ(writer.written(), 1600);
    tap.stop();
}

TEST_F(CallTapTest, FailuresNameTheStepAndTheStatus) {
    struct Case {
        Step step;
        std::string description;
    };
    const std::vector<Case> cases{
        {Step::format, "The call's sound could not be recorded (tap format, 3)."},
        {Step::device, "The call's sound could not be recorded (device, 3)."},
        {Step::reader, "The call's sound could not be recorded (reader, 3)."},
        {Step::server, "The call's sound could not be recorded (reader, 3)."},
    };
    for (const Case& c : cases) {
        FakeSoundServer broken;
        broken.refusals.push_back({Target::stream(9), SoundServer::Refusal(c.step, 3, "x")});
        CallTap tap(broken);
        try {
            tap.start({7, 9}, writer);
            ADD_FAILURE() << c.description;
        } catch (const CallTap::Failure& failure) {
            EXPECT_EQ(std::string(failure.what()), c.description);
        }
        // What the failed start made stays until stop().
        EXPECT_EQ(broken.recording(), std::vector<Target>{Target::stream(7)});
        tap.stop();
        EXPECT_TRUE(broken.recording().empty());
    }
}

TEST_F(CallTapTest, ARefusedWatchFallsBackToTheWholeOutputAndSaysSo) {
    for (const Step step : {Step::monitor, Step::start}) {
        FakeSoundServer refusing;
        refusing.refusals.push_back({Target::stream(9), SoundServer::Refusal(step, kNotSupported, "x")});
        CallTap tap(refusing);
        tap.start({7, 9}, writer);
        EXPECT_TRUE(tap.wholeOutput());
        EXPECT_EQ(refusing.recording(), std::vector<Target>{Target::sinkMonitor()});
        tap.stop();
    }
    // When the whole output is refused too, the first refusal is what the user sees.
    FakeSoundServer refusing;
    refusing.refusals.push_back({Target::stream(7), SoundServer::Refusal(Step::monitor, 5, "x")});
    refusing.refusals.push_back({Target::sinkMonitor(), SoundServer::Refusal(Step::device, 6, "x")});
    CallTap tap(refusing);
    try {
        tap.start({7}, writer);
        ADD_FAILURE() << "started";
    } catch (const CallTap::Failure& failure) {
        EXPECT_EQ(failure.step(), "tap");
        EXPECT_EQ(failure.status(), 5);
    }
    EXPECT_FALSE(tap.wholeOutput());
}

SoundServer::ClientStream stream(SoundServer::ClientStream::Kind kind, std::uint32_t index, bool corked,
                                 std::map<std::string, std::string> properties) {
    return {kind, index, corked, std::move(properties)};
}

TEST(AudioProcess, StreamPropertiesGiveTheAppIdAndTheFlags) {
    using Kind = SoundServer::ClientStream::Kind;
    struct Case {
        SoundServer::ClientStream stream;
        AudioProcess process;
    };
    const std::vector<Case> cases{
        {stream(Kind::sinkInput, 4, false,
                {{"application.process.id", "812"},
                 {"application.process.binary", "Firefox-ESR"},
                 {"application.name", "Firefox"}}),
         {4, 812, "firefox-esr", false, true, true}},
        {stream(Kind::sinkInput, 5, true, {{"application.name", "Zoom Meeting"}}),
         {5, 0, "zoom meeting", false, false, true}},
        {stream(Kind::sourceOutput, 4, false,
                {{"application.process.id", "77"}, {"application.process.binary", "zoom"}}),
         {4, 77, "zoom", true, false, false}},
        {stream(Kind::sourceOutput, 6, true, {{"application.process.id", "77x"}}),
         {6, 0, "", false, false, false}},
        {stream(Kind::sinkInput, 8, false, {{"application.process.id", "99999999999"}}),
         {8, 0, "", false, true, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(AudioProcess::from(c.stream), c.process) << c.stream.index;

    FakeSoundServer server;
    server.clientStreams = {cases[0].stream, cases[2].stream};
    EXPECT_EQ(AudioProcess::all(server), (std::vector<AudioProcess>{cases[0].process, cases[2].process}));
    FakeSoundServer silent;
    EXPECT_TRUE(AudioProcess::all(silent).empty());
}

TEST(AudioProcess, TheFamilyIsTheWindowsProcessTreeAndItsAppId) {
    // A child of this test program, and its own child: both descend from the window's process.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            pause();
            _exit(0);
        }
        const std::int32_t value = grandchild;
        (void)!write(ready[1], &value, sizeof value);
        pause();
        _exit(0);
    }
    std::int32_t grandchild = 0;
    ASSERT_EQ(read(ready[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
    close(ready[0]);
    close(ready[1]);

    const std::int32_t self = getpid();
    EXPECT_TRUE(AudioProcess::descends(grandchild, self));
    EXPECT_TRUE(AudioProcess::descends(child, self));
    EXPECT_TRUE(AudioProcess::descends(self, self));
    EXPECT_FALSE(AudioProcess::descends(self, grandchild));
    EXPECT_FALSE(AudioProcess::descends(0, self));

    // Stream bundle ids are lower-cased already (from()); the window's app id may come in any case.
    const std::vector<AudioProcess> processes{
        {1, grandchild, "chromium-renderer", false, true, true},
        {2, 1, "chromium", false, true, true},  // another process of the same app
        {3, 1, "other", false, true, true},
        {4, 0, "", false, true, true},
        {5, child, "helper", true, false, false},
    };
    std::vector<std::uint32_t> objects;
    for (const AudioProcess& process : AudioProcess::of("Chromium", self, processes))
        objects.push_back(process.object);
    EXPECT_EQ(objects, (std::vector<std::uint32_t>{1, 2, 5}));
    EXPECT_TRUE(AudioProcess::of("", 0, processes).empty());
    EXPECT_EQ(AudioProcess::of("OTHER", 0, processes).size(), 1u);

    kill(grandchild, SIGKILL);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace kessa
