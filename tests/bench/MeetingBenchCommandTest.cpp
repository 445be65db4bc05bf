// "kessa --bench-meeting" run as its own process, with no display: a short meeting's whole report,
// the kept folder, a meeting too short for a capture and the lengths it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <sstream>

#include "Kessa/Bench/MeetingBench.h"
#include "KessaCore/Audio/WAV.h"
#include "KessaCore/Base/UUID.h"
#include "KessaCore/Meetings/Store/MeetingStore.h"
#include "engines/Speech/SpeechSamples.h"
#include "support/BuildPaths.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

namespace fs = std::filesystem;

class MeetingBenchCommandTest : public ::testing::Test {
  protected:
    test::ProgramRun bench(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "--bench-meeting");
        const std::vector<std::string> environment = {
            "HOME=" + (folder / "user").string(), "TMPDIR=" + temporary().string(),
            "KESSA_HOME=" + (folder / "home").string(), "XDG_RUNTIME_DIR=" + runtime().string(),
            std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")};
        auto run = test::runChild(kessa::test::paths::toolPath, arguments, environment);
        EXPECT_NE(run.exitCode, -1) << "could not run " << kessa::test::paths::toolPath;
        return run;
    }
    fs::path temporary() {
        fs::create_directories(folder / "tmp");
        return folder / "tmp";
    }
    fs::path runtime() {
        fs::create_directories(folder / "runtime");
        fs::permissions(folder / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        return folder / "runtime";
    }
    std::vector<fs::path> left() {
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(temporary())) entries.push_back(entry.path());
        return entries;
    }
    static std::vector<std::string> lines(const std::string& out) {
        std::vector<std::string> list;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) list.push_back(line);
        return list;
    }
    test::TempFolder folder;
};

// The report's 13 lines with their empty lines, as patterns.
void expectReport(const std::vector<std::string>& got, const std::vector<std::string>& patterns) {
    ASSERT_EQ(got.size(), patterns.size()) << ::testing::PrintToString(got);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(std::regex_match(got[i], std::regex(patterns[i]))) << "line " << i << ": " << got[i];
}

const std::string kNumber = "[0-9]+";
const std::string kDecimal = "[0-9]+\\.[0-9]";

TEST_F(MeetingBenchCommandTest, AShortMeetingPrintsTheWholeReportAndLeavesNothing) {
    const auto run = bench({"0.02"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto report = lines(run.out);
    expectReport(
        report, {"meeting of 0\\.0 h; memory at start " + kNumber + " MB", "",
                 "memory as the meeting goes on \\(meeting minute: MB\\)",
                 "   0: " + kNumber + "     1: " + kNumber, "peak while recording " + kNumber + " MB",
                 "window: 36 captures, (" + kNumber + ") read by Vision \\(" + kNumber + "%\\), " + kNumber +
                     " frames kept; " + kNumber + " s of screen work in all",
                 "  tile compare " + kDecimal + " ms a capture; Vision " + kNumber + " ms a reading",
                 "sound: (" + kNumber + ") utterances; " + kNumber + " s \\(others\\) and " + kNumber +
                     " s \\(you\\) to convert, write and cut 0\\.0 h each",
                 "CPU while recording, for 0\\.0 h of meeting: " + kNumber + " s, " + kDecimal +
                     "% of one core in real time \\(Parakeet not counted\\)",
                 "",
                 "Stop: speakers noModel; PCM " + kNumber + " MB compressed to Opus " + kDecimal + " MB; " +
                     kNumber + " s \\(" + kNumber + " s CPU\\), peak " + kNumber + " MB",
                 "kept on disk: sound " + kDecimal + " MB, frames " + kDecimal + " MB, database " + kDecimal +
                     " MB: " + kDecimal + " MB in all, " + kDecimal + " MB an hour",
                 "",
                 "window: timeline \\(" + kNumber + " frames, " + kNumber + " lines said\\) " + kDecimal +
                     " ms; lines at a moment [0-9]+\\.[0-9]{2} ms; a search " + kDecimal + " ms",
                 "", "memory at the end " + kNumber + " MB; " + kNumber + " s in all"});
    // 72 s of meeting: the window is read at least at its start and every 10 s, and "others" talks
    // nine times.
    std::smatch read;
    ASSERT_TRUE(std::regex_search(report.at(5), read, std::regex("36 captures, ([0-9]+) read")));
    EXPECT_GE(std::stoi(read[1]), 7);
    std::smatch said;
    ASSERT_TRUE(std::regex_search(report.at(7), said, std::regex("sound: ([0-9]+) utterances")));
    EXPECT_GE(std::stoi(said[1]), 9);
    EXPECT_TRUE(left().empty());
}

TEST_F(MeetingBenchCommandTest, KeepLeavesAPrivateFolderWithTheFinishedMeeting) {
    const auto run = bench({"0.01", "--keep"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto entries = left();
    ASSERT_EQ(entries.size(), 1u);
    const std::string name = entries.front().filename().string();
    ASSERT_EQ(name.rfind("kessa-meeting-bench-", 0), 0u) << name;
    EXPECT_TRUE(isCanonicalUUID(name.substr(20))) << name;
    struct stat info {};
    ASSERT_EQ(::stat(entries.front().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const MeetingStore store(KessaHome(entries.front()), true, true);
    const auto meetings = store.meetings();
    ASSERT_EQ(meetings.size(), 1u);
    EXPECT_EQ(meetings.front().state, MeetingState::done);
    EXPECT_EQ(meetings.front().durationMs, 36000);
    const auto timeline = store.timeline(meetings.front().id);
    std::smatch counts;
    const auto report = lines(run.out);
    ASSERT_TRUE(
        std::regex_search(report.at(13), counts, std::regex("timeline \\(([0-9]+) frames, ([0-9]+) lines")));
    EXPECT_EQ(std::to_string(timeline.frames.size()), counts[1].str());
    EXPECT_EQ(std::to_string(timeline.speech.size()), counts[2].str());
    EXPECT_GT(timeline.frames.size(), 0u);
    EXPECT_GT(timeline.speech.size(), 0u);
    // The sound is kept compressed.
    EXPECT_FALSE(fs::exists(store.audio(meetings.front().id) / "others.caf"));
}

TEST_F(MeetingBenchCommandTest, AMeetingTooShortForACapture) {
    const auto run = bench({"0.0005"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto report = lines(run.out);
    ASSERT_GE(report.size(), 7u) << run.out;
    EXPECT_EQ(report[3], "   0: " + report[3].substr(6));
    EXPECT_EQ(report[3].find("  ", 6), std::string::npos) << report[3];
    EXPECT_EQ(report[5].rfind("window: 0 captures, 0 read by Vision (0%), 0 frames kept; ", 0), 0u)
        << report[5];
    EXPECT_TRUE(
        std::regex_match(report[6], std::regex("  tile compare 0\\.0 ms a capture; Vision 0 ms a reading")));
    EXPECT_TRUE(left().empty());
}

TEST_F(MeetingBenchCommandTest, UnusableLengthsAreRefusedBeforeAnyFolder) {
    for (const std::string length : {"0", "-1", "nan", "inf", "1e30"}) {
        const auto run = bench({length});
        EXPECT_EQ(run.exitCode, 1) << length;
        EXPECT_EQ(run.out, "bench failed: the meeting length must be a positive number of hours\n") << length;
        EXPECT_TRUE(left().empty()) << length;
    }
}

TEST_F(MeetingBenchCommandTest, AMissingOthersFileFeedsNothingAndTheRunGoesOn) {
    const auto run = bench({"0.005", "--others", (folder / "absent.wav").string()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto report = lines(run.out);
    ASSERT_EQ(report.size(), 16u) << run.out;
    EXPECT_EQ(report[0].rfind("meeting of 0.0 h", 0), 0u);
    EXPECT_EQ(report[15].rfind("memory at the end ", 0), 0u);
}

TEST_F(MeetingBenchCommandTest, SpeakersOfARecordedConversationAreScoredAgainstItsTurns) {
    // Two flite voices taking turns, with pauses long enough to end each utterance.
    std::vector<float> conversation;
    std::string rttm;
    const std::vector<std::pair<std::string, std::string>> turns = {
        {"slt", "The quarterly roadmap is ready for review and the budget looks fine."},
        {"rms", "I think we should deploy the pipeline next week after the security review."},
        {"slt", "Customers asked about latency, so the launch waits for the new metrics."},
        {"rms", "Hiring is slow but support and pricing are on track for this quarter."}};
    for (const auto& [voice, sentence] : turns) {
        const auto said = test::withoutSilenceAround(test::speak(sentence, voice));
        rttm += "SPEAKER talk 1 " + std::to_string(static_cast<double>(conversation.size()) / 16000) + " " +
                std::to_string(static_cast<double>(said.size()) / 16000) + " <NA> <NA> " + voice +
                " <NA> <NA>\n";
        conversation.insert(conversation.end(), said.begin(), said.end());
        const auto pause = test::silence(1.5);
        conversation.insert(conversation.end(), pause.begin(), pause.end());
    }
    test::writeFile(folder / "talk.wav", WAV::encode(conversation, 16000));
    test::writeFile(folder / "talk.rttm", rttm);
    fs::create_directories(folder / "models" / "speaker-diarization");
    test::writeFile(folder / "models" / "speaker-diarization" / "diarizer.json", "{}");

    const auto run = bench({"0.02", "--others", (folder / "talk.wav").string(), "--rttm",
                            (folder / "talk.rttm").string(), "--models", (folder / "models").string()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto report = lines(run.out);
    ASSERT_EQ(report.size(), 17u) << run.out;
    EXPECT_EQ(report[10].rfind("Stop: speakers found (2); ", 0), 0u) << report[10];
    std::smatch score;
    ASSERT_TRUE(
        std::regex_match(report[11], score,
                         std::regex("speakers: 2 found; ([0-9]+) of ([0-9]+) others lines have one; ([0-9]+) "
                                    "of ([0-9]+) of those right \\(([0-9]+\\.[0-9])%\\)")))
        << report[11];
    // The file plays from 7 s to 72 s: over ten turns, nearly all of them given to a speaker who is
    // mostly right.
    EXPECT_GE(std::stoi(score[2]), 10);
    EXPECT_GE(std::stoi(score[1]) + 2, std::stoi(score[2]));
    EXPECT_GE(std::stod(score[5]), 60.0);
    EXPECT_TRUE(report[12].rfind("kept on disk: ", 0) == 0) << report[12];
}

}  // namespace
}  // namespace kessa
