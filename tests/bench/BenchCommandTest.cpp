// "kessa --bench" run as its own process: every refusal with no engines at all, then real runs on flite
// speech, the packaged PocketSphinx model and a small random-weight language model.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "Kessa/Bench/Bench.h"
#include "KessaCore/Audio/WAV.h"
#include "KessaCore/History/HistoryStore.h"
#include "KessaCore/TextRules/WordErrorRate.h"
#include "engines/LanguageModel/RandomModelFolder.h"
#include "engines/Speech/SpeechSamples.h"
#include "support/BuildPaths.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

namespace fs = std::filesystem;

struct ProcessRun : test::ProgramRun {
    std::vector<std::string> lines() const {
        std::vector<std::string> list;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) list.push_back(line);
        return list;
    }
};

ProcessRun runKessa(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    ProcessRun run{test::runChild(kessa::test::paths::toolPath, arguments, environment)};
    EXPECT_NE(run.exitCode, -1) << "could not run " << kessa::test::paths::toolPath;
    return run;
}

class BenchCommandTest : public ::testing::Test {
  protected:
    std::vector<std::string> environment() const {
        return {"KESSA_HOME=" + home.root().string(), "HOME=" + (folder / "user").string(),
                "TMPDIR=" + folder.path().string(),
                std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")};
    }
    ProcessRun bench(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--bench", recordings().string()});
        return runKessa(arguments, environment());
    }
    fs::path recordings() const { return clips.recordings(); }

    // A dictation saved as the history saves it, with its reference transcript added to "meta.json".
    std::string record(const std::vector<float>& samples, const std::optional<std::string>& reference) {
        RecordingMeta meta;
        meta.date = std::chrono::system_clock::now();
        meta.id = RecordingMeta::newID(meta.date);
        meta.modeKey = "voice-to-text";
        meta.modeName = "Voice to Text";
        meta.duration = static_cast<int64_t>(samples.size() / 16);
        const fs::path saved = HistoryStore(clips).save(meta, samples, 16000);
        if (reference) {
            nlohmann::json json = nlohmann::json::parse(test::readFile(saved / "meta.json"));
            json["rawResult"] = *reference;
            test::writeFile(saved / "meta.json", json.dump());
        }
        return saved.filename().string();
    }
    // A recording folder written by hand.
    std::string recordByHand(const std::string& id, const std::optional<std::string>& audio,
                             const std::string& meta) {
        fs::create_directories(recordings() / id);
        if (audio) test::writeFile(recordings() / id / "output.wav", *audio);
        test::writeFile(recordings() / id / "meta.json", meta);
        return id;
    }

    test::TempFolder folder;
    KessaHome home{folder / "home"};
    KessaHome clips{folder / "clips"};
};

TEST_F(BenchCommandTest, EveryRefusalIsOneLineAndItsCode) {
    const std::string good =
        recordByHand("good", WAV::encode(test::silence(0.5), 16000), R"({"rawResult":"x"})");
    const std::string array = recordByHand("array", WAV::encode(test::silence(0.5), 16000), "[1, 2]");
    const std::string fast = recordByHand("fast", WAV::encode(test::silence(0.5), 48000), "{}");
    const std::string broken =
        recordByHand("broken", WAV::encode(test::silence(0.5), 16000), "{\"rawResult\":");
    const std::string silent = recordByHand("silent", std::nullopt, "{}");
    fs::create_directories(folder / "model");
    const std::string models = (home.root() / "Models").string();
    const std::string usage = std::string(Bench::kUsage) + "\n";
    const std::string cannotRead = "cannot read the recordings: ";

    const struct {
        std::vector<std::string> arguments;
        std::string out;  // exact, or a prefix when it ends in ": "
        int exitCode;
    } cases[] = {
        {{"--ids"}, usage, 64},
        {{"--ids", ",,"}, usage, 64},
        {{"--ids", "good", "--repeats", "2.5"}, std::string(Bench::kRepeatsMessage) + "\n", 64},
        {{"--ids", "good", "--repeats", "99999999999"}, std::string(Bench::kRepeatsMessage) + "\n", 64},
        {{"--ids", "good", "--vocabulary"}, std::string(Bench::kVocabularyMessage) + "\n", 64},
        // The recordings are read first, so a missing one wins over the option without its folder.
        {{"--ids", "good,nothing", "--language-model"}, cannotRead, 1},
        {{"--ids", fast},
         cannotRead + (recordings() / fast / "output.wav").string() +
             " is not a 16 kHz 16-bit mono WAV file.\n",
         1},
        {{"--ids", broken},
         cannotRead + (recordings() / broken / "meta.json").string() + " is not valid JSON.\n",
         1},
        {{"--ids", silent}, cannotRead, 1},
        {{"--ids", good + "," + array, "--language-model"},
         std::string(Bench::kLanguageModelMessage) + "\n",
         64},
        {{"--ids", good + "," + array}, "models are not installed in " + models + "\n", 1},
        {{"--ids", good, "--language-model", (folder / "model").string()},
         "models are not installed in " + models + "\n",
         1},
    };
    for (const auto& c : cases) {
        const ProcessRun run = bench(c.arguments);
        const std::string shown = c.arguments.back();
        EXPECT_EQ(run.exitCode, c.exitCode) << shown << ": " << run.out;
        if (c.out.ends_with(": ")) {
            EXPECT_TRUE(run.out.starts_with(c.out)) << shown << ": " << run.out;
            EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
        } else {
            EXPECT_EQ(run.out, c.out) << shown;
        }
    }
    EXPECT_FALSE(fs::exists(home.root() / "Models")) << "nothing is prepared in the data folder";

    // Settings that cannot be read fail the run even when the language model is given.
    test::writeFile(home.settingsFile(), "{ not json");
    const ProcessRun unreadable = bench({"--ids", good, "--language-model", (folder / "model").string()});
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_TRUE(unreadable.out.starts_with("cannot read the settings: ")) << unreadable.out;

    // A model folder that is no model: the speech models load, the language model does not.
    fs::remove(home.settingsFile());
    test::installPackagedSpeech(home);
    const ProcessRun unloadable = bench({"--ids", good, "--language-model", (folder / "model").string()});
    EXPECT_EQ(unloadable.exitCode, 1);
    const auto lines = unloadable.lines();
    ASSERT_EQ(lines.size(), 2u) << unloadable.out;
    EXPECT_EQ(lines[0], "language model: " + (folder / "model").string());
    EXPECT_TRUE(lines[1].starts_with("cannot load the models: ")) << lines[1];
}

// The real engines: PocketSphinx from the packaged model, our runtime on a random-weight Qwen3 folder.
class BenchRealRunTest : public BenchCommandTest {
  protected:
    BenchRealRunTest() {
        test::installPackagedSpeech(home);
        test::writeRandomModelFolder(model, test::RandomModelShape{});
        references = {"please send the report tomorrow morning", "the weather is nice today"};
        ids = {record(test::speak(references[0], "slt"), references[0]),
               record(test::speak(references[1], "rms"), references[1])};
    }
    ProcessRun benchBoth(const fs::path& report) {
        return bench({"--ids", ids[0] + "," + ids[1], "--repeats", "1", "--language-model", model.string(),
                      "--json", report.string()});
    }

    fs::path model = folder / "models" / "Qwen3-random";
    std::vector<std::string> references, ids;
};

// Reads one whole run's output and checks every line's shape; answers the verdict the sections imply.
bool expectRunShape(const std::vector<std::string>& lines, const fs::path& model,
                    const std::vector<std::string>& ids, bool reportFails) {
    size_t at = 0;
    const auto next = [&]() -> std::string {
        return at < lines.size() ? lines[at++] : std::string("<missing>");
    };
    std::smatch match;
    EXPECT_EQ(next(), "language model: " + model.string());
    std::string line = next();
    EXPECT_TRUE(std::regex_match(line, std::regex("models loaded in [0-9]+ ms"))) << line;
    EXPECT_EQ(next(), "speech model: PocketSphinx");
    EXPECT_EQ(next(), "keyword model: ready");
    EXPECT_EQ(next(), "cache check: fresh and reused rewrites match");
    line = next();
    EXPECT_TRUE(
        std::regex_match(line, std::regex("control tokens: ([0-9]+) with injected screen text, \\1 without")))
        << line;
    bool passed = true;
    for (const std::string name : {"Voice to Text", "Message", "Super", "Mail", "Note"}) {
        EXPECT_EQ(next(), "");
        EXPECT_EQ(next(), "== " + name);
        EXPECT_EQ(next(), "clip                 audio   p50 ms  p90 ms  WER   outcome");
        for (const auto& id : ids) {
            line = next();
            EXPECT_TRUE(
                std::regex_match(line, std::regex(id + " +[0-9]+\\.[0-9]s  [ 0-9]{5}[0-9]  [ 0-9]{5}[0-9]  "
                                                       "[0-9]+\\.[0-9]{2}  [a-zA-Z]+( \\(.+\\))?")))
                << line;
        }
        line = next();
        EXPECT_TRUE(std::regex_match(line, match,
                                     std::regex("aggregate WER without fillers ([0-9.]+) \\(limit 0.20\\)")))
            << line;
        const bool accurate = match.size() == 2 && std::stod(match[1]) <= 0.2;
        line = next();
        EXPECT_TRUE(line == "every clip within its latency limit" || line.starts_with("too slow: ")) << line;
        const bool inTime = line == "every clip within its latency limit";
        int counted = 0;
        while (std::regex_match(line = next(), match, std::regex("  ([0-9]+) x .+")))
            counted += std::stoi(match[1]);
        EXPECT_EQ(counted, 2) << name;
        EXPECT_TRUE(std::regex_match(line, match, std::regex("broken rewrites: ([0-9]+)"))) << line;
        passed = passed && accurate && inTime && match.size() == 2 && match[1] == "0";
    }
    if (reportFails) {
        EXPECT_TRUE(next().starts_with("cannot write "));
        passed = false;
    }
    EXPECT_EQ(next(), "");
    EXPECT_EQ(next(), passed ? "PASS" : "FAIL");
    EXPECT_EQ(at, lines.size()) << "nothing more is printed";
    return passed;
}

TEST_F(BenchRealRunTest, MeasuresEveryModeAndWritesTheReport) {
    const fs::path report = folder / "report.json";
    const ProcessRun run = benchBoth(report);
    const bool passed = expectRunShape(run.lines(), model, ids, false);
    EXPECT_EQ(run.exitCode, passed ? 0 : 1) << run.out;
    std::cout << run.out;

    ASSERT_TRUE(fs::exists(report)) << run.out;
    EXPECT_EQ(test::fileMode(report), 0600u);
    const nlohmann::json rows = nlohmann::json::parse(test::readFile(report));
    ASSERT_TRUE(rows.is_array());
    ASSERT_EQ(rows.size(), 10u);
    const std::vector<std::string> keys = {"answer", "clip", "mode", "outcome", "p50",
                                           "p90",    "raw",  "text", "wer"};
    for (size_t i = 0; i < rows.size(); ++i) {
        const nlohmann::json& row = rows[i];
        std::vector<std::string> rowKeys;
        for (const auto& [key, value] : row.items()) rowKeys.push_back(key);
        EXPECT_EQ(rowKeys, keys);
        EXPECT_EQ(row["mode"], Mode::defaults()[i / 2].key);
        EXPECT_EQ(row["clip"], ids[i % 2]);
        EXPECT_TRUE(row["p50"].is_number_integer());
        EXPECT_EQ(row["p50"], row["p90"]) << "one repeat";
        EXPECT_DOUBLE_EQ(row["wer"].get<double>(),
                         WordErrorRate::rate(references[i % 2], row["text"].get<std::string>(), true));
    }
    // The speech itself is recognised well enough to score.
    EXPECT_LT(rows[0]["wer"].get<double>(), 0.5) << rows[0]["text"];
}

TEST_F(BenchRealRunTest, AReportThatCannotBeWrittenFailsTheRun) {
    test::writeFile(folder / "file", "in the way");
    const fs::path report = folder / "file" / "report.json";
    const ProcessRun run = benchBoth(report);
    expectRunShape(run.lines(), model, ids, true);
    EXPECT_NE(run.out.find("cannot write " + report.string() + ": "), std::string::npos) << run.out;
    EXPECT_EQ(run.exitCode, 1);
}

}  // namespace
}  // namespace kessa
