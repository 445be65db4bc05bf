// The meeting benchmark's inputs and yardsticks: the drawn window, the two sound feeds into a real
// channel writer, the scoring on a real meeting store and the shared accumulators.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QGuiApplication>
#include <cmath>
#include <thread>

#include "Kessa/Bench/MeetingBench.h"
#include "Kessa/Meetings/FrameReader.h"
#include "KessaCore/Audio/WAV.h"
#include "KessaCore/Meetings/Store/MeetingStore.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

namespace fs = std::filesystem;
using Text = FakeWindow::Text;

void ensureGuiApplication() {
    if (QCoreApplication::instance() != nullptr) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "kessa_bench_tests";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

TEST(FakeWindowTest, WordsWrapBothWays) {
    EXPECT_EQ(FakeWindow::word(-1), "budget");
    EXPECT_EQ(FakeWindow::word(16), "roadmap");
    EXPECT_EQ(FakeWindow::word(15), "quality");
    EXPECT_EQ(FakeWindow::word(-17), "budget");
}

TEST(FakeWindowTest, TextsOfACapture) {
    struct Case {
        int capture;
        std::vector<Text> expected;  // each must be among the capture's texts
        size_t chatLines;
    };
    const std::vector<Case> cases = {
        {0,
         {{"Slide 1: roadmap and latency", 72, 120, 1380, 0.1},
          {"1. roadmap roadmap for the roadmap team, 0%", 44, 160, 1240, 0.15},
          {"8. hiring budget for the hiring team, 49%", 44, 160, 330, 0.15},
          {"00:00:00", 30, 60, 1640, 0.9}},
         0},
        {90, {{"Slide 2: budget and customers", 72, 120, 1380, 0.1}}, 6},
        {15, {{"Ana: about budget pipeline #1", 30, 2200, 160, 0.85}}, 1},
        {270,
         {{"Ana: about deploy customers #18", 30, 2200, 160, 0.85},
          {"Ana: about budget pipeline #1", 30, 2200, 1180, 0.85}},
         18},
        {300,
         {{"Ana: about review design #20", 30, 2200, 160, 0.85},
          {"Ana: about pipeline security #3", 30, 2200, 1180, 0.85}},
         18},
        {1799, {{"00:59:58", 30, 60, 1640, 0.9}}, 18},
        {1800, {{"01:00:00", 30, 60, 1640, 0.9}}, 18},
    };
    for (const auto& c : cases) {
        const auto texts = FakeWindow::texts(c.capture);
        for (const auto& text : c.expected)
            EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end())
                << "capture " << c.capture << " lacks \"" << text.text << "\" at " << text.x << ", "
                << text.y;
        const auto chat = std::count_if(texts.begin(), texts.end(),
                                        [](const Text& text) { return text.text.rfind("Ana: ", 0) == 0; });
        EXPECT_EQ(static_cast<size_t>(chat), c.chatLines) << "capture " << c.capture;
        EXPECT_EQ(texts.size(), 10 + c.chatLines) << "capture " << c.capture;
    }
    EXPECT_EQ(FakeWindow::face(0), std::make_pair(2450, 1400));
    EXPECT_EQ(FakeWindow::face(13), std::make_pair(2450 + 9 * 6, 1400 + 7 * 3));
}

TEST(FakeWindowTest, DrawsPixelsThatChangeAndReadBack) {
    ensureGuiApplication();
    FakeWindow window;
    const auto first = window.draw(0);
    ASSERT_EQ(first.size(), 20'901'888u);
    // The top left corner is the window's dark background; the slide area near the bottom left is light.
    const auto pixel = [&](const std::vector<std::uint8_t>& bytes, int x, int yFromTop) {
        return bytes.data() + static_cast<size_t>(yFromTop) * FakeWindow::bytesPerRow +
               static_cast<size_t>(x) * 4;
    };
    EXPECT_LT(pixel(first, 5, 5)[0], 40);
    EXPECT_EQ(pixel(first, 5, 5)[3], 255);
    EXPECT_GT(pixel(first, 60, FakeWindow::height - 140)[1], 240);
    // The face's skin colour (red above blue), BGRA in memory.
    const auto* skin = pixel(first, 2450 + 110, FakeWindow::height - (1400 + 120));
    EXPECT_GT(skin[2], skin[0] + 40);

    EXPECT_TRUE(window.grid.changedTiles(first, window.draw(0), FakeWindow::bytesPerRow).empty());
    const auto later = window.draw(1);
    const auto changed = window.grid.changedTiles(later, first, FakeWindow::bytesPerRow);
    EXPECT_FALSE(changed.empty());
    EXPECT_LT(changed.size(), 76u * 44u);

    EXPECT_FALSE(FakeWindow::image(std::vector<std::uint8_t>(10), FakeWindow::width, FakeWindow::height));
    const auto picture = FakeWindow::image(first, FakeWindow::width, FakeWindow::height);
    ASSERT_TRUE(picture);
    const auto lines = makeTesseractFrameReader()->lines(*picture, "auto");
    std::vector<std::string> read;
    for (const auto& line : lines) read.push_back(line.text);
    EXPECT_NE(std::find(read.begin(), read.end(), "Slide 1: roadmap and latency"), read.end())
        << ::testing::PrintToString(read);
}

// The channel file's samples, 16 kHz mono.
std::vector<float> channelSamples(const fs::path& file) {
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    if (sound == nullptr) return {};
    std::vector<float> samples(static_cast<size_t>(info.frames));
    samples.resize(static_cast<size_t>(sf_readf_float(sound, samples.data(), info.frames)));
    sf_close(sound);
    return samples;
}

double rms(const std::vector<float>& samples, double from, double to) {
    const auto first = static_cast<size_t>(from * 16000);
    const auto last = std::min(samples.size(), static_cast<size_t>(to * 16000));
    double sum = 0;
    for (size_t i = first; i < last; ++i) sum += samples[i] * samples[i];
    return last > first ? std::sqrt(sum / static_cast<double>(last - first)) : 0;
}

class FeedTest : public ::testing::Test {
  protected:
    struct Written {
        std::int64_t samples = 0;
        std::vector<float> file;
        int utterances = 0;
    };
    Written run(const std::string& name, const std::function<void(ChannelWriter&, MeetingTime)>& feed) {
        const MeetingTime time(MeetingTime::hostNow());
        std::atomic<int> utterances = 0;
        const fs::path file = folder / (name + ".caf");
        Written written;
        {
            ChannelWriter writer(MeetingChannel::others, file, time,
                                 [&](const UtteranceCutter::Utterance&, double, double) { ++utterances; });
            feed(writer, time);
            std::promise<void> finished;
            writer.finish([&] { finished.set_value(); });
            finished.get_future().wait();
            written.samples = writer.written();
        }
        written.file = channelSamples(file);
        written.utterances = utterances;
        return written;
    }
    test::TempFolder folder;
};

TEST_F(FeedTest, SyntheticSoundTalksAndPausesInItsRhythm) {
    // 60 s: 5625 buffers of 512 stereo frames and 600 buffers of 4800 mono frames, both 2,880,000
    // frames at 48 kHz, so 960,000 samples at 16 kHz.
    const auto others = run("others", [](ChannelWriter& writer, MeetingTime time) {
        MeetingBench::feed(writer, AudioFormat{48000, 2}, 512, 60, 6, 2, time);
    });
    const auto you = run("you", [](ChannelWriter& writer, MeetingTime time) {
        MeetingBench::feed(writer, AudioFormat{48000, 1}, 4800, 60, 3, 20, time);
    });
    for (const auto* written : {&others, &you}) {
        EXPECT_NEAR(static_cast<double>(written->samples), 960000, 400);
        EXPECT_NEAR(static_cast<double>(written->file.size()), 960000, 400);
    }
    // Talk 0–6 s, pause 6–8 s, talk again from 8 s. Noise of level 0.08 keeps a third of its power
    // through the conversion to 16 kHz.
    EXPECT_GT(rms(others.file, 0.5, 5.5), 0.015);
    EXPECT_LT(rms(others.file, 6.3, 7.7), 0.002);
    EXPECT_GT(rms(others.file, 8.5, 13.5), 0.015);
    EXPECT_GT(others.utterances, 5);
    // "you": talk 0–3 s, pause 3–23 s.
    EXPECT_GT(rms(you.file, 0.5, 2.5), 0.015);
    EXPECT_LT(rms(you.file, 4, 22), 0.002);
    EXPECT_GT(rms(you.file, 23.5, 25.5), 0.015);
}

TEST_F(FeedTest, TheFileStartsLateAndLoops) {
    // Two seconds of a loud tone: looped, it must fill the whole time from 7 s to 12 s.
    std::vector<float> tone(32000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * static_cast<float>(std::sin(i * 0.2));
    const fs::path file = folder / "tone.wav";
    test::writeFile(file, WAV::encode(tone, 16000));
    const auto written = run("file", [&](ChannelWriter& writer, MeetingTime time) {
        MeetingBench::feed(writer, file, 12, 7, time);
    });
    // The channel file holds the 5 s fed; its first mark places them at 7 s of meeting time.
    EXPECT_NEAR(static_cast<double>(written.file.size()), 5 * 16000, 600);
    for (double at = 0; at < 4.5; at += 0.5) EXPECT_GT(rms(written.file, at, at + 0.4), 0.15) << at;
    const auto marks = ChannelClock::decodeMarks(test::readFile(ChannelWriter::marks(folder / "file.caf")));
    ASSERT_TRUE(marks && !marks->empty());
    EXPECT_EQ(marks->front().sample, 0);
    EXPECT_NEAR(marks->front().time, 7, 0.05);

    const auto late = run("short", [&](ChannelWriter& writer, MeetingTime time) {
        MeetingBench::feed(writer, file, 7, 7, time);
    });
    EXPECT_EQ(late.samples, 0);
    const auto missing = run("missing", [&](ChannelWriter& writer, MeetingTime time) {
        MeetingBench::feed(writer, folder / "none.wav", 12, 7, time);
    });
    EXPECT_EQ(missing.samples, 0);
}

TEST(MeetingBenchRulesTest, RttmTurnsKeepOnlyUsableLines) {
    const std::string rttm =
        "SPEAKER call 1 0.50 2.00 <NA> <NA> ana <NA> <NA>\n"
        "SPEAKER call 1   3.0   1.5   <NA> <NA>   ben\n"
        "SPEAKER call 1 4.0 x <NA> <NA> ana\n"
        "SPEAKER call 1 4.0 1.0 <NA> <NA>\n"
        "SPEAKER\tcall\t1\t5.0\t1.0\t<NA>\t<NA>\tana\n"
        "\n"
        "NOISE call 1 6 1 <NA> <NA> cy\n";
    EXPECT_EQ(MeetingBench::turns(rttm),
              (std::vector<MeetingBench::Turn>{{"ana", 0.5, 2.5}, {"ben", 3.0, 4.5}, {"cy", 6, 7}}));
    EXPECT_TRUE(MeetingBench::turns("").empty());
}

TEST(MeetingBenchRulesTest, UsableLengths) {
    for (double hours : {0.0005, 0.02, 0.5, 3.0, 1000.0})
        EXPECT_TRUE(MeetingBench::usableHours(hours)) << hours;
    for (double hours : {0.0, -1.0, std::nan(""), HUGE_VAL, -HUGE_VAL, 1e30, 1e-10})
        EXPECT_FALSE(MeetingBench::usableHours(hours)) << hours;
}

TEST(MeetingBenchRulesTest, SizesAndMeasures) {
    test::TempFolder folder;
    test::writeFile(folder / "a", std::string(1'500'000, 'x'));
    fs::create_directories(folder / "inner");
    test::writeFile(folder / "inner" / "b", std::string(500'000, 'y'));
    EXPECT_DOUBLE_EQ(MeetingBench::size(folder.path()), 2.0);
    EXPECT_DOUBLE_EQ(MeetingBench::size(folder / "a"), 1.5);
    EXPECT_DOUBLE_EQ(MeetingBench::size(folder / "none"), 0);
    int calls = 0;
    EXPECT_GE(MeetingBench::measure(5, [&](int index) { EXPECT_EQ(index, calls++); }), 0);
    EXPECT_EQ(calls, 5);
    EXPECT_GT(MeetingBench::footprint(), 0);
    EXPECT_GT(MeetingBench::cpuSeconds(), 0);
}

class ScoreTest : public ::testing::Test {
  protected:
    std::int64_t line(std::int64_t startMs, std::int64_t endMs,
                      MeetingChannel channel = MeetingChannel::others) {
        return store.addSpeech(channel, std::nullopt, startMs, endMs, "words", meeting);
    }
    std::optional<std::string> score(const std::string& rttm) {
        test::writeFile(folder / "ref.rttm", rttm);
        return MeetingBench::speakersLine(meeting, store, folder / "ref.rttm", 7);
    }
    test::TempFolder folder;
    MeetingStore store{KessaHome(folder / "home"), false, true};
    std::string meeting =
        store.createMeeting("us.zoom.xos", std::string("Bench"), std::chrono::system_clock::now());
};

TEST_F(ScoreTest, FoldsLoopedPassesAndMapsEachSpeakerByMajority) {
    // Reference (file seconds): ana 0–4, ben 4–10; the file loops every 10 s, 7 s into the meeting.
    const std::string rttm =
        "SPEAKER f 1 0 4 <NA> <NA> ana <NA> <NA>\nSPEAKER f 1 4 6 <NA> <NA> ben <NA> <NA>\n";
    const auto a = line(7000, 10000);   // ana
    const auto b = line(12000, 16000);  // ben
    const auto c = line(17500, 20000);  // second pass: ana
    const auto d = line(21500, 26000);  // second pass: ben
    const auto e = line(27500, 29000);  // third pass: ana, but found as speaker 1
    line(1000, 5000);                   // before the file: no turn, no pair
    line(8000, 9000, MeetingChannel::you);
    Speakers::Assignment assignment;
    assignment.count = 2;
    assignment.lines = {{a, 0}, {b, 1}, {c, 0}, {d, 1}, {e, 1}};
    store.setSpeakers(assignment, meeting);
    // Speaker 1 has pairs ben, ben, ana: mapped to ben, so 4 of 5 pairs are right.
    EXPECT_EQ(score(rttm), "speakers: 2 found; 5 of 6 others lines have one; 4 of 5 of those right (80.0%)");
}

TEST_F(ScoreTest, NothingToScore) {
    line(7000, 9000);
    EXPECT_EQ(score("SPEAKER f 1 0 4 <NA> <NA> ana\n"),
              "speakers: 0 found; 0 of 1 others lines have one; 0 of 0 of those right (0.0%)");
    // No usable turn, or turns that end at the file's start: no line at all.
    EXPECT_EQ(score("SPEAKER f 1 zero 4 <NA> <NA> ana\nSPEAKER\tf\t1\t0\t4\t<NA>\t<NA>\tana\n"),
              std::nullopt);
    EXPECT_EQ(score("SPEAKER f 1 0 0 <NA> <NA> ana\n"), std::nullopt);
    EXPECT_THROW(MeetingBench::speakersLine(meeting, store, folder / "absent.rttm", 7), Error);
}

TEST(MeetingBenchAccumulatorsTest, EightThreadsLoseNothing) {
    Peak peak;
    Tally<std::string> tally;
    Counter counter;
    std::vector<std::thread> threads;
    std::vector<std::vector<long long>> numbers(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10000; ++i) {
                peak.note(t * 10000 + i);
                tally.add(1, t % 2 ? "odd" : "even");
                tally.add(0.5, "all");
                numbers[static_cast<size_t>(t)].push_back(counter.next());
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(peak.value(), 79999);
    EXPECT_EQ(tally["odd"], 40000);
    EXPECT_EQ(tally["even"], 40000);
    EXPECT_EQ(tally["all"], 40000);
    EXPECT_EQ(tally["none"], 0);
    EXPECT_EQ(counter.value(), 80000);
    std::vector<long long> all;
    for (const auto& list : numbers) all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], static_cast<long long>(i) + 1);
    peak.reset();
    EXPECT_EQ(peak.value(), 0);
}

}  // namespace
}  // namespace kessa
