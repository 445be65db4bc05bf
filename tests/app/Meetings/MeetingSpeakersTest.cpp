#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <thread>

#include "Kessa/Meetings/MeetingAudio.h"
#include "Kessa/Meetings/MeetingSpeakers.h"
#include "KessaCore/Base/PrivateFiles.h"
#include "KessaCore/Model/LocalModels.h"
#include "app/Meetings/GeneratedMeeting.h"
#include "meetings/MeetingStoreFixture.h"

namespace kessa {
namespace {
namespace fs = std::filesystem;
using Outcome = MeetingSpeakers::Outcome;
using Result = Diarizer::Result;

const char* const kNotPCM = "the call's sound is not 16 kHz mono PCM";

class MeetingSpeakersTest : public test::MeetingStoreFixture {
  protected:
    MeetingSpeakersTest() {
        id = meeting();
        store().folder(id);
        first = store().addSpeech(MeetingChannel::others, std::nullopt, 0, 1000, "hello", id);
        second = store().addSpeech(MeetingChannel::others, std::nullopt, 1000, 2000, "there", id);
        store().addSpeech(MeetingChannel::you, std::nullopt, 2000, 3000, "mine", id);
        fs::create_directories(models);
    }

    fs::path audio() { return store().audio(id); }
    fs::path channelFile() { return audio() / "others.caf"; }
    fs::path marker() { return audio() / MeetingSpeakers::kMarker; }
    void writeOthers(int rate = 16000, int channels = 1) {
        test::writeChannelFile(channelFile(),
                               std::vector<float>(static_cast<size_t>(rate * channels * 2), 0.1f), rate,
                               channels);
    }
    std::vector<std::optional<std::int64_t>> numbers() {
        std::vector<std::optional<std::int64_t>> found;
        for (const SpeechRow& row : store().timeline(id).speech) found.push_back(row.speaker);
        return found;
    }

    // A diarizer that hears two voices, one in each second.
    MeetingSpeakers::Diarize twoVoices() {
        return [this](MeetingSpeakers::PCMSource& source, const fs::path& folder, const std::atomic<bool>&) {
            ++runs;
            EXPECT_EQ(folder, models);
            EXPECT_TRUE(fs::exists(marker()));  // the marker lies there while the diarizer runs
            EXPECT_EQ(source.sampleCount(), 32000);
            return Result{{{"a", 0.0f, 1.0f}, {"b", 1.0f, 2.0f}}, {{"a", {1, 0}}, {"b", {0, 1}}}};
        };
    }

    std::string id;
    std::int64_t first = 0, second = 0;
    fs::path models = temp.path() / "Models";
    int runs = 0;
};

TEST_F(MeetingSpeakersTest, SpeakersAreWrittenForTheOthersLines) {
    writeOthers();
    EXPECT_EQ(MeetingSpeakers::finish(id, store(), models, twoVoices()), Outcome::found(2));
    EXPECT_EQ(numbers(), (std::vector<std::optional<std::int64_t>>{0, 1, std::nullopt}));
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(MeetingSpeakersTest, AMarkerFromBeforeGivesUpOnceAndTheNextCallDiarizes) {
    writeOthers();
    PrivateFiles::write("", marker());
    EXPECT_EQ(MeetingSpeakers::finish(id, store(), models, twoVoices()),
              Outcome::failed(MeetingSpeakers::kStoppedText));
    EXPECT_EQ(std::string(MeetingSpeakers::kStoppedText),
              "Kessa stopped while finding who spoke, so this meeting keeps \"Others\"");
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(numbers(),
              (std::vector<std::optional<std::int64_t>>{std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(MeetingSpeakers::finish(id, store(), models, twoVoices()), Outcome::found(2));
    EXPECT_EQ(runs, 1);
}

TEST_F(MeetingSpeakersTest, NothingToDiarizeIsSilentAndNoModelIsSaid) {
    // No channel file: silent, and no marker is ever written.
    EXPECT_EQ(MeetingSpeakers::finish(id, store(), models, twoVoices()), Outcome::silent());
    EXPECT_FALSE(fs::exists(marker()));
    writeOthers();
    EXPECT_EQ(MeetingSpeakers::finish(id, store(), std::nullopt, twoVoices()), Outcome::noModel());
    // A meeting without "others" lines is silent even without models.
    const std::string quiet = meeting();
    store().folder(quiet);
    test::writeChannelFile(store().audio(quiet) / "others.caf", std::vector<float>(16000, 0.1f));
    EXPECT_EQ(MeetingSpeakers::finish(quiet, store(), std::nullopt, twoVoices()), Outcome::silent());
    EXPECT_EQ(runs, 0);
    // The diarizer heard no speech.
    const auto deaf = [](MeetingSpeakers::PCMSource&, const fs::path&, const std::atomic<bool>&) -> Result {
        throw Diarizer::NoSpeech();
    };
    EXPECT_EQ(MeetingSpeakers::finish(id, store(), models, deaf), Outcome::silent());
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(MeetingSpeakersTest, AFileThatIsNot16kMonoFailsAndTheMarkerGoes) {
    for (const auto& [rate, channels] : std::vector<std::pair<int, int>>{{44100, 1}, {16000, 2}}) {
        fs::remove(channelFile());
        writeOthers(rate, channels);
        EXPECT_EQ(MeetingSpeakers::finish(id, store(), models, twoVoices()), Outcome::failed(kNotPCM))
            << rate;
        EXPECT_FALSE(fs::exists(marker()));
    }
    fs::remove(channelFile());
    test::writeFile(channelFile(), "not a sound file");
    const Outcome unreadable = MeetingSpeakers::finish(id, store(), models, twoVoices());
    EXPECT_EQ(unreadable.kind, Outcome::Kind::failed);
    EXPECT_FALSE(unreadable.reason.empty());
    EXPECT_EQ(runs, 0);
}

TEST_F(MeetingSpeakersTest, ADiarizerErrorFailsWithItsDescription) {
    writeOthers();
    const auto broken = [](MeetingSpeakers::PCMSource&, const fs::path&, const std::atomic<bool>&) -> Result {
        throw Error("the model is damaged");
    };
    EXPECT_EQ(MeetingSpeakers::finish(id, store(), models, broken), Outcome::failed("the model is damaged"));
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(MeetingSpeakersTest, TurnsFollowTheMarksAndRoundHalvesAwayFromZero) {
    const Result result{{{"a", 1.25f, 2.0625f}, {"b", 0.0f, 0.0005f}}, {}};
    EXPECT_EQ(MeetingSpeakers::turns(result, {}), (std::vector<SpeakerTurn>{{"a", 1250, 2063}, {"b", 0, 1}}));
    // The file's second 1 was captured at meeting second 11.
    const std::vector<ChannelClock::Mark> marks{{0, 10.0}};
    EXPECT_EQ(MeetingSpeakers::turns(result, marks),
              (std::vector<SpeakerTurn>{{"a", 11250, 12063}, {"b", 10000, 10001}}));

    // Through the marks file: a shifted clock moves the turns onto the lines of that time, and a missing
    // or corrupt marks file leaves them as they are.
    writeOthers();
    const auto late = [](MeetingSpeakers::PCMSource&, const fs::path&, const std::atomic<bool>&) {
        return Result{{{"a", 0.0f, 0.8f}, {"b", 0.8f, 2.0f}}, {{"a", {1, 0}}, {"b", {0, 1}}}};
    };
    struct Case {
        std::optional<std::string> marks;
        std::vector<std::optional<std::int64_t>> numbers;
    };
    const std::vector<Case> cases{
        // File second 0 was meeting second 1: the first voice lands on the second line, the first line
        // hears no one.
        {ChannelClock::encodeMarks({{0, 1.0}}), {std::nullopt, 0, std::nullopt}},
        {"not json", {0, 1, std::nullopt}},
        {std::nullopt, {0, 1, std::nullopt}},
    };
    for (const Case& c : cases) {
        fs::remove(ChannelWriter::marks(channelFile()));
        if (c.marks) test::writeFile(ChannelWriter::marks(channelFile()), *c.marks);
        MeetingSpeakers::finish(id, store(), models, late);
        EXPECT_EQ(numbers(), c.numbers) << c.marks.value_or("none");
    }
}

TEST_F(MeetingSpeakersTest, ASlowDiarizerTimesOutAndIsWaitedFor) {
    writeOthers();
    std::atomic<bool> stopped{false};
    const auto slow = [&](MeetingSpeakers::PCMSource&, const fs::path&,
                          const std::atomic<bool>& cancel) -> Result {
        while (!cancel) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stopped = true;
        throw Diarizer::Cancelled();
    };
    const Outcome outcome = MeetingSpeakers::finish(id, store(), models, slow, std::chrono::milliseconds(50));
    EXPECT_TRUE(stopped);  // the call returned only after the work stopped
    EXPECT_EQ(outcome, Outcome::failed("it took longer than 10 minutes"));
    EXPECT_FALSE(fs::exists(marker()));
}

TEST(PCMSource, CopySamplesKeepsWithinTheFile) {
    test::TempFolder folder;
    std::vector<float> ramp(1000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 2000.0f;
    test::writeChannelFile(folder / "others.caf", ramp);
    MeetingSpeakers::PCMSource source(folder / "others.caf");
    ASSERT_EQ(source.sampleCount(), 1000);
    struct Case {
        std::int64_t offset, count, copied;
        float first;
    };
    const std::vector<Case> cases{
        {-50, 10, 10, 0.0f}, {1000, 10, 0, -1.0f}, {5000, 10, 0, -1.0f},       {995, 10, 5, 995 / 2000.0f},
        {100, 0, 0, -1.0f},  {100, -3, 0, -1.0f},  {10, 20, 20, 10 / 2000.0f},
    };
    for (const Case& c : cases) {
        std::vector<float> into(32, -1.0f);
        EXPECT_EQ(source.copySamples(into.data(), c.offset, c.count), c.copied) << c.offset;
        EXPECT_NEAR(into[0], c.first, 1e-4) << c.offset;
        EXPECT_EQ(into[static_cast<size_t>(c.copied)], -1.0f) << c.offset;  // nothing past what was copied
    }
}

TEST_F(MeetingSpeakersTest, AGeneratedThreeVoiceMeetingGivesThreeSpeakersOnTheRightRows) {
    const test::GeneratedMeeting call = test::generateMeeting({"slt", "rms", "awb"}, 150, 7);
    const std::string spoken = meeting();
    store().folder(spoken);
    std::vector<std::pair<std::int64_t, int>> rows;
    for (const auto& turn : call.turns)
        rows.emplace_back(
            store().addSpeech(MeetingChannel::others, std::nullopt, std::llround(turn.start * 1000),
                              std::llround(turn.end * 1000), "words", spoken),
            turn.speaker);
    test::writeChannelFile(store().audio(spoken) / "others.caf", call.samples);
    // The installed settings.
    const fs::path folder = models / LocalModels::kSpeakerFolder;
    fs::create_directories(folder);
    test::writeFile(folder / Diarizer::kSettingsFile, R"({"clusterThreshold": 0.1, "maximumSpeakers": 8})");

    EXPECT_EQ(MeetingSpeakers::finish(spoken, store(), models), Outcome::found(3));
    std::map<int, std::set<std::int64_t>> numbersOfVoice;
    std::map<std::int64_t, std::optional<std::int64_t>> numberOfRow;
    for (const SpeechRow& row : store().timeline(spoken).speech) numberOfRow[row.id] = row.speaker;
    for (const auto& [row, voice] : rows) {
        ASSERT_TRUE(numberOfRow[row].has_value()) << row;
        numbersOfVoice[voice].insert(*numberOfRow[row]);
    }
    ASSERT_EQ(numbersOfVoice.size(), 3u);
    std::set<std::int64_t> all;
    for (const auto& [voice, numbers] : numbersOfVoice) {
        EXPECT_EQ(numbers.size(), 1u) << "voice " << voice;
        all.insert(numbers.begin(), numbers.end());
    }
    EXPECT_EQ(all.size(), 3u);
}

}  // namespace
}  // namespace kessa
