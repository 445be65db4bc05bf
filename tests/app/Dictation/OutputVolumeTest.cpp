#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Kessa/Dictation/OutputVolume.h"
#include "Kessa/Platform/FakeOutputSink.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

using Write = FakeOutputSink::Write;
using Volumes = std::vector<std::uint32_t>;

class OutputVolumeTest : public ::testing::Test {
  protected:
    OutputVolumeTest() {
        sink.defaultName = "speakers";
        sink.sinks["speakers"] = {Volumes{52429, 52429}, false};
    }
    std::filesystem::path record() const { return folder / "output-volume.json"; }

    test::TempFolder folder;
    FakeOutputSink sink;
    OutputVolume output{sink, record()};
};

TEST_F(OutputVolumeTest, KeepPlayingAndNoDefaultSinkChangeNothing) {
    EXPECT_FALSE(output.apply(SoundWhileRecording::keepPlaying));
    sink.defaultName.reset();
    EXPECT_FALSE(output.apply(SoundWhileRecording::mute));
    output.restore(std::nullopt);
    EXPECT_TRUE(sink.writes.empty());
    EXPECT_FALSE(std::filesystem::exists(record()));
}

TEST_F(OutputVolumeTest, LowerTakesAQuarterAndRestoreWritesBothBack) {
    const auto saved = output.apply(SoundWhileRecording::lower);
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, (OutputVolume::Saved{"speakers", Volumes{52429, 52429}, false}));
    EXPECT_EQ(sink.sinks["speakers"].volumes, (Volumes{13107, 13107}));
    EXPECT_EQ(sink.sinks["speakers"].muted, false);
    output.restore(saved);
    EXPECT_EQ(sink.writes.back(), (Write{"speakers", std::nullopt, false}));
    EXPECT_EQ(sink.sinks["speakers"].volumes, (Volumes{52429, 52429}));
    EXPECT_FALSE(std::filesystem::exists(record()));
}

TEST_F(OutputVolumeTest, TheRecordIsPrivateAndWrittenBeforeTheSinkChanges) {
    for (const auto behaviour : {SoundWhileRecording::mute, SoundWhileRecording::lower}) {
        std::optional<nlohmann::json> recordAtWrite;
        sink.onWrite = [&](const Write&) {
            if (!recordAtWrite && std::filesystem::exists(record()))
                recordAtWrite = nlohmann::json::parse(test::readFile(record()));
        };
        const auto saved = output.apply(behaviour);
        ASSERT_TRUE(saved);
        ASSERT_TRUE(recordAtWrite) << "the sink changed before the record was written";
        EXPECT_EQ(test::fileMode(record()), 0600u);
        EXPECT_EQ((*recordAtWrite)["sink"], "speakers");
        EXPECT_EQ((*recordAtWrite)["volumes"], (Volumes{52429, 52429}));
        EXPECT_EQ((*recordAtWrite)["muted"], false);
        sink.onWrite = nullptr;
        output.restore(saved);
        EXPECT_FALSE(std::filesystem::exists(record()));
    }
}

TEST_F(OutputVolumeTest, AnUnreadableMuteStateIsNeverMuted) {
    sink.sinks["speakers"].muted.reset();
    const auto saved = output.apply(SoundWhileRecording::mute);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->muted);
    EXPECT_TRUE(sink.writes.empty());
    output.restore(saved);
    EXPECT_EQ(sink.writes, (std::vector<Write>{{"speakers", Volumes{52429, 52429}, std::nullopt}}));
}

TEST_F(OutputVolumeTest, AnUnreadableVolumeIsNotLoweredAndOnlyTheMuteComesBack) {
    sink.sinks["speakers"].volumes.reset();
    const auto saved = output.apply(SoundWhileRecording::lower);
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, (OutputVolume::Saved{"speakers", std::nullopt, false}));
    EXPECT_TRUE(sink.writes.empty());
    output.restore(saved);
    EXPECT_EQ(sink.writes, (std::vector<Write>{{"speakers", std::nullopt, false}}));
}

TEST_F(OutputVolumeTest, ARestoreGoesToTheSinkThatWasChanged) {
    const auto saved = output.apply(SoundWhileRecording::mute);
    sink.sinks["headphones"] = {Volumes{65536}, false};
    sink.defaultName = "headphones";
    output.restore(saved);
    EXPECT_EQ(sink.sinks["speakers"].muted, false);
    EXPECT_EQ(sink.writes.back().sink, "speakers");
}

TEST_F(OutputVolumeTest, ARecordThatCannotBeWrittenLeavesTheSinkAlone) {
    test::writeFile(folder / "blocked", "a file where the folder should be");
    OutputVolume blocked(sink, folder / "blocked" / "output-volume.json");
    test::CapturedLog log;
    EXPECT_FALSE(blocked.apply(SoundWhileRecording::mute));
    EXPECT_TRUE(sink.writes.empty());
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(OutputVolumeTest, ALeftoverIsRestoredOnlyWhileTheSinkShowsOurChange) {
    struct Case {
        SoundWhileRecording behaviour;
        std::optional<Volumes> volumesSince;  // set by the user after the crash
        std::optional<bool> mutedSince;
        bool restored;
    };
    const std::vector<Case> cases{
        {SoundWhileRecording::mute, std::nullopt, std::nullopt, true},
        {SoundWhileRecording::mute, std::nullopt, false, false},
        {SoundWhileRecording::lower, std::nullopt, std::nullopt, true},
        {SoundWhileRecording::lower, Volumes{30000, 30000}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        sink.sinks["speakers"] = {Volumes{52429, 52429}, false};
        ASSERT_TRUE(output.apply(c.behaviour));  // the run ends here, without its restore
        if (c.volumesSince) sink.sinks["speakers"].volumes = c.volumesSince;
        if (c.mutedSince) sink.sinks["speakers"].muted = c.mutedSince;
        const auto before = sink.sinks["speakers"];
        OutputVolume(sink, record()).restoreLeftover();
        EXPECT_FALSE(std::filesystem::exists(record()));
        if (c.restored) {
            EXPECT_EQ(sink.sinks["speakers"].volumes, (Volumes{52429, 52429}));
            EXPECT_EQ(sink.sinks["speakers"].muted, false);
        } else {
            EXPECT_EQ(sink.sinks["speakers"].volumes, before.volumes);
            EXPECT_EQ(sink.sinks["speakers"].muted, before.muted);
        }
    }
}

TEST_F(OutputVolumeTest, ALeftoverForASinkThatIsGoneWaitsAndAnUnreadableOneIsRemoved) {
    ASSERT_TRUE(output.apply(SoundWhileRecording::mute));
    const auto left = sink.sinks["speakers"];
    sink.sinks.erase("speakers");
    output.restoreLeftover();
    EXPECT_TRUE(std::filesystem::exists(record()));
    sink.sinks["speakers"] = left;
    output.restoreLeftover();
    EXPECT_EQ(sink.sinks["speakers"].muted, false);
    EXPECT_FALSE(std::filesystem::exists(record()));

    test::writeFile(record(), "{not json");
    output.restoreLeftover();
    EXPECT_FALSE(std::filesystem::exists(record()));
}

TEST_F(OutputVolumeTest, ARestoreThatCannotWriteKeepsTheRecordForTheNextStart) {
    const auto saved = output.apply(SoundWhileRecording::mute);
    const auto left = sink.sinks["speakers"];
    sink.sinks.erase("speakers");
    output.restore(saved);
    EXPECT_TRUE(std::filesystem::exists(record()));
    sink.sinks["speakers"] = left;
    output.restoreLeftover();
    EXPECT_EQ(sink.sinks["speakers"].muted, false);
}

}  // namespace
}  // namespace kessa
