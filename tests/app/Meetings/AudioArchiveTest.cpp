#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Kessa/Meetings/AudioArchive.h"
#include "Kessa/Meetings/MeetingAudio.h"
#include "app/Meetings/CrashedWriter.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {
namespace fs = std::filesystem;
using test::TempFolder;

constexpr std::uint64_t kStart = 1'000'000'000'000ULL;

std::vector<float> speechLike(double seconds) {
    const auto frames = static_cast<size_t>(16000 * seconds);
    std::vector<float> samples(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 16000;
        samples[i] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 220 * t) +
                                        0.1 * std::sin(2 * std::numbers::pi * 1330 * t));
    }
    return samples;
}

// A channel file written by the real writer.
void record(const fs::path& url, double seconds) {
    ChannelWriter writer(url.stem() == "you" ? MeetingChannel::you : MeetingChannel::others, url,
                         MeetingTime(kStart), {});
    if (seconds > 0) writer.append(speechLike(seconds), AudioFormat{16000, 1}, kStart);
}

// A linked meeting folder, audio folder or channel file leads out of the data folder: nothing there is
// encoded over or deleted.
TEST(AudioArchive, NothingIsReplacedThroughALink) {
    for (const std::string linked : {"meeting", "audio", "file"}) {
        SCOPED_TRACE(linked);
        TempFolder data, outside;
        record(outside / "you.caf", 1.0);
        const std::string before = test::readFile(outside / "you.caf");
        const fs::path audio = data / "Meetings" / "m1" / "audio";
        if (linked == "meeting") {
            fs::create_directories(outside / "audio");
            fs::rename(outside / "you.caf", outside / "audio" / "you.caf");
            fs::create_directories(data / "Meetings");
            fs::create_directory_symlink(outside.path(), data / "Meetings" / "m1");
        } else if (linked == "audio") {
            fs::create_directories(audio.parent_path());
            fs::create_directory_symlink(outside.path(), audio);
        } else {
            fs::create_directories(audio);
            fs::create_symlink(outside / "you.caf", audio / "you.caf");
        }
        AudioArchive::compress(audio);
        const fs::path original = linked == "meeting" ? outside / "audio" / "you.caf" : outside / "you.caf";
        EXPECT_EQ(test::readFile(original), before);
        EXPECT_FALSE(fs::exists(original.parent_path() / "you.opus.caf"));
    }
}

TEST(AudioArchive, ArchivesBothChannelsToPrivateOpusFilesOfTheFullLength) {
    TempFolder folder;
    record(folder / "you.caf", 3.0);
    record(folder / "others.caf", 2.05);
    // A leftover of an interrupted attempt is replaced.
    test::writeFile(folder / "others.opus.caf", "half an archive");

    AudioArchive::compress(folder.path());

    EXPECT_FALSE(fs::exists(folder / "you.caf"));
    EXPECT_FALSE(fs::exists(folder / "others.caf"));
    for (const auto& [name, frames] :
         {std::pair{"you.opus.caf", 48000}, std::pair{"others.opus.caf", 32800}}) {
        SCOPED_TRACE(name);
        const fs::path archive = folder / name;
        ASSERT_TRUE(fs::exists(archive));
        EXPECT_EQ(test::fileMode(archive), 0600u);
        const std::optional<std::int64_t> decoded = AudioArchive::decodedFrames(archive);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_GE(*decoded, frames);
        EXPECT_LT(*decoded, frames + 320);
        // About 16 kbit/s.
        EXPECT_LT(fs::file_size(archive), static_cast<std::uintmax_t>(frames / 16000.0 * 2000 * 1.5) + 2000);
    }
    // Only the archives are left: no temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 4);

    // Compressing again changes nothing.
    const std::string before = test::readFile(folder / "you.opus.caf");
    AudioArchive::compress(folder.path());
    EXPECT_EQ(test::readFile(folder / "you.opus.caf"), before);
}

TEST(AudioArchive, EmptyChannelIsDeletedAndAMissingOneSkipped) {
    TempFolder folder;
    record(folder / "others.caf", 0);
    AudioArchive::compress(folder.path());
    EXPECT_FALSE(fs::exists(folder / "others.caf"));
    EXPECT_FALSE(fs::exists(folder / "others.opus.caf"));
    EXPECT_FALSE(fs::exists(folder / "you.opus.caf"));
}

TEST(AudioArchive, LengthCheckAllowsATenthOfASecond) {
    TempFolder folder;
    record(folder / "you.caf", 1.0);
    AudioArchive::compress(folder.path());
    const fs::path archive = folder / "you.opus.caf";
    const std::optional<std::int64_t> decoded = AudioArchive::decodedFrames(archive);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(AudioArchive::longEnough(archive, *decoded + 1600));
    EXPECT_FALSE(AudioArchive::longEnough(archive, *decoded + 1601));

    // A torn archive does not decode and fails the check.
    fs::resize_file(archive, fs::file_size(archive) - 40);
    EXPECT_FALSE(AudioArchive::decodedFrames(archive).has_value());
    EXPECT_FALSE(AudioArchive::longEnough(archive, 0));
}

TEST(AudioArchive, PCMFileThatIsNotSoundStays) {
    TempFolder folder;
    test::writeFile(folder / "you.caf", "not a sound file at all");
    AudioArchive::compress(folder.path());
    EXPECT_EQ(test::readFile(folder / "you.caf"), "not a sound file at all");
    EXPECT_FALSE(fs::exists(folder / "you.opus.caf"));
}

// A recording killed mid-meeting: the header lags the bytes. All of it is archived; only a truly
// empty file is deleted.
TEST(AudioArchive, CrashedRecordingIsRepairedAndArchivedWhole) {
    for (double seconds : {0.0, 0.9, 2.5}) {
        SCOPED_TRACE(seconds);
        TempFolder folder;
        const fs::path url = folder / "others.caf";
        test::killWhileWriting(url, seconds);

        AudioArchive::compress(folder.path());
        if (seconds == 0) {
            EXPECT_FALSE(fs::exists(url));
            EXPECT_FALSE(fs::exists(AudioArchive::archive(url)));
            continue;
        }
        EXPECT_FALSE(fs::exists(url));
        const std::optional<std::int64_t> decoded = AudioArchive::decodedFrames(AudioArchive::archive(url));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_GE(*decoded, std::lround(seconds * 16000));
    }
}

}  // namespace
}  // namespace kessa
