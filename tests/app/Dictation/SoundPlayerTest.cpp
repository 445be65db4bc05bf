#include <gtest/gtest.h>

#include "Kessa/Dictation/SoundPlayer.h"
#include "Kessa/Platform/FakeSoundEffect.h"
#include "KessaCore/Audio/WAV.h"

namespace kessa {
namespace {

using Cue = SoundPlayer::Cue;
using Calls = FakeSoundEffect::Calls;

TEST(SoundPlayerTest, APlayStopsTheCueSetsItsVolumeAndPlaysItAgain) {
    auto calls = std::make_shared<Calls>();
    SoundPlayer player(FakeSoundEffect::maker(calls));
    Settings settings;
    settings.soundVolume = 0.25;
    player.play(Cue::start, settings);
    player.play(Cue::start, settings);
    player.play(Cue::noVoice, settings);
    EXPECT_EQ(*calls, (Calls{"start stop", "start volume 0.250000", "start play", "start stop",
                             "start volume 0.250000", "start play", "noVoice stop", "noVoice volume 0.250000",
                             "noVoice play"}));
}

TEST(SoundPlayerTest, NothingPlaysWhenTheCuesAreOffOrACueHasNoSound) {
    auto calls = std::make_shared<Calls>();
    SoundPlayer player(FakeSoundEffect::maker(calls, {"stop"}));
    Settings settings;
    settings.soundEffects = SoundEffects::off;
    for (const Cue cue : {Cue::start, Cue::stop, Cue::noVoice}) player.play(cue, settings);
    EXPECT_TRUE(calls->empty());
    settings.soundEffects = SoundEffects::simple;
    player.play(Cue::stop, settings);
    EXPECT_TRUE(calls->empty());
}

TEST(SoundPlayerTest, EachCueIsMadeOnceFromItsWavBytes) {
    std::vector<std::pair<std::string, std::string>> made;
    SoundPlayer player([&](const std::string& name, const std::string& wav) -> std::unique_ptr<SoundEffect> {
        made.emplace_back(name, wav);
        return nullptr;
    });
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0].first, "start");
    EXPECT_EQ(made[1].first, "stop");
    EXPECT_EQ(made[2].first, "noVoice");
    const std::vector<std::size_t> lengths{6615, 7056, 6174};
    for (std::size_t i = 0; i < made.size(); ++i) {
        const auto decoded = WAV::decode(made[i].second);
        ASSERT_TRUE(decoded) << made[i].first;
        EXPECT_EQ(decoded->sampleRate, 44100);
        EXPECT_EQ(decoded->samples.size(), lengths[i]) << made[i].first;
    }
}

}  // namespace
}  // namespace kessa
