#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>

#include "Kessa/Meetings/MeetingAudio.h"
#include "Kessa/Meetings/RecognitionQueue.h"
#include "KessaCore/Base/PrivateFiles.h"
#include "app/Meetings/CrashedWriter.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {
namespace fs = std::filesystem;
using test::TempFolder;

constexpr std::uint64_t kSecond = 1'000'000'000ULL;
constexpr std::uint64_t kStart = 1000 * kSecond;
const AudioFormat kLive{16000, 1};

std::vector<float> tone(double rate, int channels, double seconds, double frequency, float amplitude = 0.3f) {
    const auto frames = static_cast<size_t>(rate * seconds);
    std::vector<float> samples(frames * static_cast<size_t>(channels));
    for (size_t frame = 0; frame < frames; ++frame) {
        const auto value =
            static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * frame / rate));
        for (int channel = 0; channel < channels; ++channel) samples[frame * channels + channel] = value;
    }
    return samples;
}

std::vector<float> constant(size_t frames, float value) {
    return std::vector<float>(frames, value);
}

struct Read {
    SF_INFO info{};
    std::vector<float> samples;
};

// The channel file as libsndfile reads it back.
Read readChannel(const fs::path& path) {
    Read read;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &read.info);
    if (file == nullptr) {
        ADD_FAILURE() << "cannot open " << path << ": " << sf_strerror(nullptr);
        return read;
    }
    read.samples.resize(static_cast<size_t>(read.info.frames * read.info.channels));
    sf_readf_float(file, read.samples.data(), read.info.frames);
    sf_close(file);
    return read;
}

std::vector<ChannelClock::Mark> readMarks(const fs::path& channelFile) {
    auto marks = ChannelClock::decodeMarks(test::readFile(ChannelWriter::marks(channelFile)));
    EXPECT_TRUE(marks.has_value());
    return marks.value_or(std::vector<ChannelClock::Mark>{});
}

TEST(MeetingTime, SecondsFromTheStartWrapAsSignedTicks) {
    struct Case {
        std::uint64_t start;
        std::uint64_t host;
        double seconds;
    };
    const std::vector<Case> cases{
        {kStart, kStart + kSecond / 2, 0.5},
        {kStart, kStart - kSecond / 2, -0.5},
        {kStart, kStart, 0.0},
        // The host counter wrapped between the start and the buffer.
        {std::numeric_limits<std::uint64_t>::max() - kSecond / 2 + 1, kSecond / 2, 1.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(MeetingTime(c.start).seconds(c.host), c.seconds, 1e-9) << c.host;

    const MeetingTime meeting(MeetingTime::hostNow());
    EXPECT_GE(meeting.now(), 0.0);
    EXPECT_LT(meeting.now(), 5.0);
}

TEST(ChannelWriter, MarksFileSitsBesideTheChannelFile) {
    EXPECT_EQ(ChannelWriter::marks("/a/audio/others.caf"), fs::path("/a/audio/others.marks.json"));
    EXPECT_EQ(ChannelWriter::marks("/a/audio/you.caf"), fs::path("/a/audio/you.marks.json"));
}

TEST(ChannelWriter, FileIsPrivateFromCreationAndLittleEndianPCM16) {
    TempFolder folder;
    const fs::path url = folder / "you.caf";
    {
        ChannelWriter writer(MeetingChannel::you, url, MeetingTime(kStart), {});
        ASSERT_TRUE(fs::exists(url));
        EXPECT_EQ(test::fileMode(url), 0600u);
        EXPECT_FALSE(fs::exists(ChannelWriter::marks(url)));
        // An existing file is never taken over.
        EXPECT_THROW(ChannelWriter(MeetingChannel::you, url, MeetingTime(kStart), {}), Error);
        writer.append(tone(16000, 1, 0.5, 300), kLive, kStart);
    }
    // The stream description: 'desc' right after the file header, fields big-endian.
    const std::string bytes = test::readFile(url);
    ASSERT_GE(bytes.size(), 52u);
    EXPECT_EQ(bytes.substr(0, 4), "caff");
    EXPECT_EQ(bytes.substr(8, 4), "desc");
    EXPECT_EQ(bytes.substr(28, 4), "lpcm");
    auto word = [&](size_t at) {
        std::uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    EXPECT_EQ(word(32), 2u);   // little-endian integer samples
    EXPECT_EQ(word(36), 2u);   // bytes per packet
    EXPECT_EQ(word(44), 1u);   // channels
    EXPECT_EQ(word(48), 16u);  // bits per channel
    const Read read = readChannel(url);
    EXPECT_EQ(read.info.samplerate, 16000);
    EXPECT_EQ(read.info.channels, 1);
    EXPECT_EQ(read.info.frames, 8000);
    EXPECT_EQ(test::fileMode(ChannelWriter::marks(url)), 0600u);
}

TEST(ChannelWriter, StereoAt48kBecomesMono16kWithTheFirstMark) {
    TempFolder folder;
    const fs::path url = folder / "others.caf";
    const MeetingTime time(kStart);
    std::int64_t written = 0;
    {
        ChannelWriter writer(MeetingChannel::others, url, time, {});
        writer.append(tone(48000, 2, 0.1, 440), AudioFormat{48000, 2}, kStart + 2 * kSecond);
        writer.waitForWrites();
        written = writer.written();
    }
    EXPECT_GE(written, 1500);
    EXPECT_LE(written, 1664);
    EXPECT_EQ(readChannel(url).info.frames, written);
    const std::vector<ChannelClock::Mark> marks = readMarks(url);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].sample, 0);
    EXPECT_NEAR(marks[0].time, 2.0, 1e-9);
}

TEST(ChannelWriter, HostTimeBeforeTheStartGivesNegativeMeetingTime) {
    TempFolder folder;
    const fs::path url = folder / "you.caf";
    {
        ChannelWriter writer(MeetingChannel::you, url, MeetingTime(kStart), {});
        writer.append(tone(16000, 1, 0.1, 300), kLive, kStart - kSecond / 4);
    }
    const std::vector<ChannelClock::Mark> marks = readMarks(url);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_NEAR(marks[0].time, -0.25, 1e-9);
}

// Zero crossings per second over a stretch of the file.
double frequency(std::span<const float> samples) {
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    return crossings / 2.0 / (static_cast<double>(samples.size()) / 16000);
}

TEST(ChannelWriter, FormatChangeGoesOnAtTheSamePositionWithANewConverter) {
    TempFolder folder;
    const fs::path url = folder / "you.caf";
    std::int64_t first = 0;
    std::int64_t total = 0;
    {
        ChannelWriter writer(MeetingChannel::you, url, MeetingTime(kStart), {});
        writer.append(tone(48000, 2, 1.0, 440), AudioFormat{48000, 2}, kStart);
        writer.waitForWrites();
        first = writer.written();
        // The user switched microphones: 44.1 kHz mono from now on.
        writer.append(tone(44100, 1, 1.0, 440), AudioFormat{44100, 1}, kStart + kSecond);
        writer.waitForWrites();
        total = writer.written();
    }
    EXPECT_GT(total - first, 15000);
    EXPECT_LE(total - first, 16000 + 64);
    const Read read = readChannel(url);
    ASSERT_EQ(read.info.frames, total);
    const std::span<const float> all(read.samples);
    // Reusing the 48 kHz state for the new input would play the tone at 404 Hz.
    EXPECT_NEAR(frequency(all.subspan(2000, static_cast<size_t>(first) - 4000)), 440, 4);
    EXPECT_NEAR(
        frequency(all.subspan(static_cast<size_t>(first) + 2000, static_cast<size_t>(total - first) - 4000)),
        440, 4);
    const std::vector<ChannelClock::Mark> marks = readMarks(url);
    ASSERT_FALSE(marks.empty());
    EXPECT_NEAR(ChannelClock::time(static_cast<double>(first) / 16000 + 0.5, marks, 16000), 1.5, 0.03);
}

TEST(ChannelWriter, FinishReportsTheLastUtterancesInOrderThenCompletes) {
    TempFolder folder;
    std::vector<std::string> events;
    std::vector<std::pair<double, double>> times;
    ChannelWriter writer(MeetingChannel::you, folder / "you.caf", MeetingTime(kStart),
                         [&](const UtteranceCutter::Utterance& utterance, double start, double end) {
                             events.push_back("utterance@" + std::to_string(utterance.start));
                             times.emplace_back(start, end);
                         });
    std::promise<void> done;
    writer.append(constant(16000, 0.0f), kLive, kStart);
    writer.append(tone(16000, 1, 1.0, 300), kLive, kStart + kSecond);
    writer.append(constant(16000, 0.0f), kLive, kStart + 2 * kSecond);
    writer.append(tone(16000, 1, 1.0, 300), kLive, kStart + 3 * kSecond);
    writer.finish([&] {
        events.push_back("done");
        done.set_value();
    });
    done.get_future().wait();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2], "done");
    ASSERT_EQ(times.size(), 2u);
    EXPECT_NEAR(times[0].first, 1.0, 0.11);
    EXPECT_NEAR(times[1].first, 3.0, 0.11);
    EXPECT_NEAR(times[1].second, 4.0, 0.11);
}

// Recognition hears the utterance as the file keeps it: the same cut read back from the file, by
// libsndfile or by the recognition line's own reader, is the same samples bit for bit.
TEST(ChannelWriter, UtterancesCarryTheSamplesTheFileKeeps) {
    TempFolder folder;
    const fs::path url = folder / "others.caf";
    std::vector<UtteranceCutter::Utterance> utterances;
    {
        ChannelWriter writer(MeetingChannel::others, url, MeetingTime(kStart),
                             [&](const UtteranceCutter::Utterance& utterance, double, double) {
                                 utterances.push_back(utterance);
                             });
        // Resampled stereo gives samples between the file's steps; a loud stretch clips.
        const AudioFormat stereo{48000, 2};
        writer.append(constant(96000, 0.0f), stereo, kStart);
        writer.append(tone(48000, 2, 1.5, 310, 0.31f), stereo, kStart + kSecond);
        writer.append(constant(96000, 0.0f), stereo, kStart + 5 * kSecond / 2);
        writer.append(tone(48000, 2, 1.2, 200, 1.4f), stereo, kStart + 7 * kSecond / 2);
        std::promise<void> done;
        writer.finish([&] { done.set_value(); });
        done.get_future().wait();
    }
    ASSERT_EQ(utterances.size(), 2u);
    const Read read = readChannel(url);
    for (const auto& utterance : utterances) {
        SCOPED_TRACE(utterance.start);
        const auto count = static_cast<std::int64_t>(utterance.samples.size());
        ASSERT_LE(utterance.start + count, static_cast<std::int64_t>(read.samples.size()));
        const std::vector<float> cut(read.samples.begin() + utterance.start,
                                     read.samples.begin() + utterance.start + count);
        EXPECT_EQ(cut, utterance.samples);
        EXPECT_EQ(RecognitionQueue::readBack(url, utterance.start, count), utterance.samples);
    }
    const auto& loud = utterances[1].samples;
    EXPECT_EQ(*std::max_element(loud.begin(), loud.end()), 32767.0f / 32768.0f);
    EXPECT_EQ(*std::min_element(loud.begin(), loud.end()), -1.0f);
    EXPECT_NE(std::count_if(loud.begin(), loud.end(), [](float v) { return std::abs(v) < 0.999f; }), 0);
}

TEST(ChannelWriter, FinishWithoutAudioStillCompletes) {
    TempFolder folder;
    int utterances = 0;
    ChannelWriter writer(MeetingChannel::others, folder / "others.caf", MeetingTime(kStart),
                         [&](const UtteranceCutter::Utterance&, double, double) { ++utterances; });
    std::promise<void> done;
    writer.finish([&] { done.set_value(); });
    EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(utterances, 0);
    EXPECT_FALSE(fs::exists(ChannelWriter::marks(folder / "others.caf")));
}

// Runs in a child process: a file-size limit (SIGXFSZ ignored) makes writes fail part way through.
std::string writeThroughAFailure(const fs::path& url) {
    std::ostringstream problems;
    ::signal(SIGXFSZ, SIG_IGN);
    int failures = 0;
    std::string message;
    {
        ChannelWriter writer(MeetingChannel::you, url, MeetingTime(kStart), {}, [&](const Error& error) {
            ++failures;
            message = error.description();
        });
        writer.append(constant(16000, 0.1f), kLive, kStart);
        writer.waitForWrites();
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit tight{static_cast<rlim_t>(fs::file_size(url) + 16001), limit.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &tight);
        writer.append(constant(16000, 0.2f), kLive, kStart + kSecond);
        writer.append(constant(16000, 0.3f), kLive, kStart + 2 * kSecond);
        writer.waitForWrites();
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Arrives late, so the clock marks where it lies.
        writer.append(constant(16000, 0.4f), kLive, kStart + 5 * kSecond);
        writer.waitForWrites();
        if (writer.written() != 64000) problems << "written " << writer.written() << "\n";
    }
    if (failures != 1) problems << "failures reported: " << failures << "\n";
    if (message.find("File too large") == std::string::npos) problems << "message: " << message << "\n";
    const Read read = readChannel(url);
    if (read.info.frames != 64000) problems << "frames in the file: " << read.info.frames << "\n";
    for (size_t i = 0; i < read.samples.size(); ++i) {
        const float value = read.samples[i];
        const bool fine = i < 16000   ? std::abs(value - 0.1f) < 1e-3
                          : i < 48000 ? (std::abs(value) < 1e-3 || std::abs(value - 0.2f) < 1e-3 ||
                                         std::abs(value - 0.3f) < 1e-3)
                                      : std::abs(value - 0.4f) < 1e-3;
        if (!fine) {
            problems << "sample " << i << " is " << value << "\n";
            break;
        }
    }
    if (read.samples.size() == 64000 && std::abs(read.samples[47999]) > 1e-3)
        problems << "the lost stretch is not silence\n";
    const auto marks = ChannelClock::decodeMarks(test::readFile(ChannelWriter::marks(url)));
    if (!marks || std::abs(ChannelClock::time(3.5, *marks, 16000) - 5.5) > 1e-6)
        problems << "the marks do not place the late buffer\n";
    return problems.str();
}

TEST(ChannelWriterDeathTest, FailedWriteIsReportedOnceAndFilledWithSilence) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder folder;
    const fs::path url = folder / "you.caf";
    EXPECT_EXIT(
        {
            const std::string problems = writeThroughAFailure(url);
            std::fputs(problems.c_str(), stderr);
            std::_Exit(problems.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

std::int64_t statedFrames(const fs::path& url) {
    SF_INFO info{};
    SNDFILE* file = sf_open(url.c_str(), SFM_READ, &info);
    if (file == nullptr) return -1;
    sf_close(file);
    return info.frames;
}

TEST(ChannelWriter, SettleStatesEveryWrittenFrameWhileTheFileStaysOpen) {
    TempFolder folder;
    const fs::path url = folder / "you.caf";
    ChannelWriter writer(MeetingChannel::you, url, MeetingTime(kStart), {});
    // Less than the stretch after which the header follows by itself.
    writer.append(constant(ChannelWriter::kHeaderRefreshSamples + 4000, 0.25f), kLive, kStart);
    writer.append(constant(4000, 0.25f), kLive, kStart + kSecond + kSecond / 4);
    writer.waitForWrites();
    ASSERT_LT(statedFrames(url), ChannelWriter::kHeaderRefreshSamples + 8000);
    writer.settle();
    writer.waitForWrites();
    EXPECT_EQ(statedFrames(url), ChannelWriter::kHeaderRefreshSamples + 8000);
    // The file goes on from there.
    writer.append(constant(2000, 0.5f), kLive, kStart + 5 * kSecond);
    writer.settle();
    writer.waitForWrites();
    EXPECT_EQ(statedFrames(url), ChannelWriter::kHeaderRefreshSamples + 10000);
}

TEST(RepairChannelFile, GivesTheFramesTheBytesHold) {
    struct Case {
        std::string name;
        double seconds;
        bool killed;
        bool tornByte;
        std::int64_t cutFrames;  // frames cut off the end of a file closed properly
        bool zeroHeader;
    };
    const std::vector<Case> cases{
        {"header says 0 over real data", 0.9, true, false, 0, false},
        {"header one second behind", 2.5, true, false, 0, false},
        {"torn last byte", 1.5, true, true, 0, false},
        {"truly empty", 0, true, false, 0, false},
        {"closed, then cut mid-write", 2.0, false, true, 3000, false},
        {"closed, header size corrupted", 1.0, false, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path url = folder / "others.caf";
        if (c.killed) {
            test::killWhileWriting(url, c.seconds);
        } else {
            ChannelWriter writer(MeetingChannel::others, url, MeetingTime(kStart), {});
            writer.append(tone(16000, 1, c.seconds, 300), kLive, kStart);
        }
        auto frames = static_cast<std::int64_t>(std::lround(c.seconds * 16000)) - c.cutFrames;
        const auto dataStart = fs::file_size(url) - static_cast<std::uintmax_t>(frames + c.cutFrames) * 2;
        if (c.cutFrames > 0) fs::resize_file(url, dataStart + static_cast<std::uintmax_t>(frames) * 2);
        if (c.tornByte) std::ofstream(url, std::ios::binary | std::ios::app).put('\x7f');
        if (c.zeroHeader) {
            std::fstream file(url, std::ios::binary | std::ios::in | std::ios::out);
            file.seekp(static_cast<std::streamoff>(dataStart) - 12);
            const char zeros[8]{};
            file.write(zeros, 8);
        }
        if (frames > 0) {
            EXPECT_NE(statedFrames(url), frames) << "the header was already right";
        }

        EXPECT_EQ(repairChannelFile(url), frames);
        EXPECT_EQ(statedFrames(url), frames);
        EXPECT_EQ(fs::file_size(url), dataStart + static_cast<std::uintmax_t>(frames) * 2);
        // A whole file is left as it is.
        EXPECT_EQ(repairChannelFile(url), frames);
        if (frames > 0) {
            const Read read = readChannel(url);
            EXPECT_NEAR(frequency(read.samples), 300, 5);
        }
    }
}

TEST(RepairChannelFile, RefusesWhatIsNotAChannelFile) {
    TempFolder folder;
    test::writeFile(folder / "notes.caf", "plain words, not sound");
    EXPECT_THROW(repairChannelFile(folder / "notes.caf"), Error);
    EXPECT_THROW(repairChannelFile(folder / "missing.caf"), Error);
}

}  // namespace
}  // namespace kessa
