// Cue sounds and the output volume on the session's sound server: the cues play into the default sink
// "speakers", heard on its monitor; the volume and mute are those of "speakers".
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "Kessa/Dictation/OutputVolume.h"
#include "Kessa/Dictation/SoundPlayer.h"
#include "Kessa/Platform/PulseAudioCapture.h"
#include "Kessa/Platform/PulseAudioOutputSink.h"
#include "Kessa/Platform/QtSoundEffect.h"
#include "platform/Dictation/SoundSession.h"
#include "support/TestSupport.h"

extern char** environ;

namespace kessa {
namespace {

// Qt decodes a cue's file on a thread of its own; a loaded machine can take seconds before it is ready.
constexpr auto kLoadLimit = std::chrono::milliseconds(20000);

using namespace std::chrono_literals;

using test::runFor;
using test::runUntil;

// What the speakers play, heard on their monitor.
class Listener {
  public:
    Listener() {
        capture_.start("speakers.monitor", [this](std::span<const float> chunk) {
            std::lock_guard guard(lock_);
            heard_.insert(heard_.end(), chunk.begin(), chunk.end());
        });
    }
    ~Listener() { capture_.stop(); }
    // Samples louder than the threshold so far.
    std::size_t loudSamples(float threshold = 0.02f) {
        std::lock_guard guard(lock_);
        return static_cast<std::size_t>(std::count_if(
            heard_.begin(), heard_.end(), [&](float sample) { return std::fabs(sample) > threshold; }));
    }

  private:
    PulseAudioCapture capture_;
    std::mutex lock_;
    std::vector<float> heard_;
};

class CueSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::enterSoundSession();
        test::pactl({"set-sink-volume", "speakers", "100%"});
        test::pactl({"set-sink-mute", "speakers", "0"});
    }
};

TEST_F(CueSessionTest, ACueIsHeardOnTheSpeakersAndNothingWhenTheCuesAreOff) {
    std::vector<const QtSoundEffect*> effects;
    SoundPlayer player([&](const std::string& name, const std::string& wav) {
        auto effect = QtSoundEffect::make(name, wav);
        effects.push_back(static_cast<const QtSoundEffect*>(effect.get()));
        return effect;
    });
    ASSERT_EQ(effects.size(), 3u);
    ASSERT_TRUE(runUntil(
        [&] {
            return std::all_of(effects.begin(), effects.end(), [](const QtSoundEffect* effect) {
                return effect->effect().status() == QSoundEffect::Ready;
            });
        },
        kLoadLimit));
    const auto folder = QtSoundEffect::cueFolder();
    EXPECT_EQ(folder.parent_path(), std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")));
    EXPECT_EQ(test::fileMode(folder), 0700u);
    EXPECT_EQ(test::fileMode(folder / "start.wav"), 0600u);

    test::Feeder feeder("speakers", 8000);
    Listener listener;
    Settings settings;
    settings.soundEffects = SoundEffects::off;
    player.play(SoundPlayer::Cue::start, settings);
    runFor(600ms);
    EXPECT_EQ(listener.loudSamples(), 0u);

    settings.soundEffects = SoundEffects::simple;
    settings.soundVolume = 1.0;
    player.play(SoundPlayer::Cue::start, settings);
    // The cue is 0.15 s long; at 16 kHz most of its 2,400 samples stand above the threshold, and its
    // second note (the last 0.09 s) is heard too.
    EXPECT_TRUE(runUntil([&] { return listener.loudSamples() > 1200; }, 3000ms)) << listener.loudSamples();
}

TEST_F(CueSessionTest, ASecondPlayRestartsTheCue) {
    std::vector<QtSoundEffect*> effects;
    SoundPlayer player([&](const std::string& name, const std::string& wav) {
        auto effect = QtSoundEffect::make(name, wav);
        effects.push_back(static_cast<QtSoundEffect*>(effect.get()));
        return effect;
    });
    ASSERT_TRUE(runUntil([&] { return effects[2]->effect().status() == QSoundEffect::Ready; }, kLoadLimit))
        << "status " << effects[2]->effect().status();
    const QSoundEffect& noVoice = effects[2]->effect();
    test::Feeder feeder("speakers", 8000);
    Settings settings;
    player.play(SoundPlayer::Cue::noVoice, settings);
    ASSERT_TRUE(runUntil([&] { return noVoice.isPlaying(); }, 2000ms));
    const auto firstPlay = std::chrono::steady_clock::now();
    ASSERT_TRUE(runUntil([&] { return !noVoice.isPlaying(); }, 3000ms));
    const auto alone = std::chrono::steady_clock::now() - firstPlay;

    player.play(SoundPlayer::Cue::noVoice, settings);
    ASSERT_TRUE(runUntil([&] { return noVoice.isPlaying(); }, 2000ms));
    runFor(150ms);
    const auto secondPlay = std::chrono::steady_clock::now();
    player.play(SoundPlayer::Cue::noVoice, settings);
    ASSERT_TRUE(runUntil([&] { return noVoice.isPlaying(); }, 2000ms));
    ASSERT_TRUE(runUntil([&] { return !noVoice.isPlaying(); }, 3000ms));
    // One object: the second play starts it over, so it sounds as long again from there.
    const auto restarted = std::chrono::steady_clock::now() - secondPlay;
    EXPECT_GT(restarted, alone - 60ms)
        << std::chrono::duration_cast<std::chrono::milliseconds>(restarted).count()
        << " ms after the second play, "
        << std::chrono::duration_cast<std::chrono::milliseconds>(alone).count() << " ms alone";
}

class OutputSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::enterSoundSession();
        test::pactl({"set-sink-volume", "speakers", "80%"});
        test::pactl({"set-sink-mute", "speakers", "0"});
    }
    void TearDown() override {
        test::pactl({"set-sink-volume", "speakers", "100%"});
        test::pactl({"set-sink-mute", "speakers", "0"});
    }
    static std::string volume() { return test::pactl({"get-sink-volume", "speakers"}); }
    static std::string mute() { return test::pactl({"get-sink-mute", "speakers"}); }

    test::TempFolder folder;
    PulseAudioOutputSink sink;
};

TEST_F(OutputSessionTest, LowerTakesTheSinkFrom80To20PercentAndRestorePutsItBack) {
    test::pactl({"set-sink-mute", "speakers", "1"});
    OutputVolume output(sink, folder / "output-volume.json");
    const auto saved = output.apply(SoundWhileRecording::lower);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->sink, "speakers");
    EXPECT_NE(volume().find("20%"), std::string::npos) << volume();
    EXPECT_EQ(mute(), "Mute: yes\n");
    output.restore(saved);
    EXPECT_NE(volume().find("80%"), std::string::npos) << volume();
    EXPECT_EQ(volume().find("20%"), std::string::npos) << volume();
    EXPECT_EQ(mute(), "Mute: yes\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "output-volume.json"));
}

TEST_F(OutputSessionTest, MuteIsUndoneByRestoreAndTheVolumeKept) {
    OutputVolume output(sink, folder / "output-volume.json");
    const auto saved = output.apply(SoundWhileRecording::mute);
    ASSERT_TRUE(saved);
    EXPECT_EQ(mute(), "Mute: yes\n");
    output.restore(saved);
    EXPECT_EQ(mute(), "Mute: no\n");
    EXPECT_NE(volume().find("80%"), std::string::npos) << volume();
}

// Run as a child by the next test: mutes, says so, and waits to be killed.
TEST(OutputVolumeCrashChild, MutesAndWaits) {
    const char* record = std::getenv("KESSA_TEST_OUTPUT_RECORD");
    if (record == nullptr)
        GTEST_SKIP() << "run by OutputSessionTest.AMuteLeftByAKilledRunIsUndoneAtTheNextStart";
    PulseAudioOutputSink sink;
    OutputVolume output(sink, record);
    ASSERT_TRUE(output.apply(SoundWhileRecording::mute));
    ASSERT_EQ(write(STDOUT_FILENO, "muted\n", 6), 6);
    for (;;) pause();
}

TEST_F(OutputSessionTest, AMuteLeftByAKilledRunIsUndoneAtTheNextStart) {
    const auto record = folder / "output-volume.json";
    setenv("KESSA_TEST_OUTPUT_RECORD", record.c_str(), 1);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=OutputVolumeCrashChild.MutesAndWaits";
    char* arguments[] = {self.data(), filter.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, arguments, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    unsetenv("KESSA_TEST_OUTPUT_RECORD");
    close(fds[1]);
    std::string said;
    char letter = 0;
    while (said.find("muted\n") == std::string::npos && read(fds[0], &letter, 1) == 1) said.push_back(letter);
    close(fds[0]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_NE(said.find("muted\n"), std::string::npos) << said;

    EXPECT_EQ(mute(), "Mute: yes\n");
    ASSERT_TRUE(std::filesystem::exists(record));
    OutputVolume(sink, record).restoreLeftover();
    EXPECT_EQ(mute(), "Mute: no\n");
    EXPECT_NE(volume().find("80%"), std::string::npos) << volume();
    EXPECT_FALSE(std::filesystem::exists(record));
}

}  // namespace
}  // namespace kessa
