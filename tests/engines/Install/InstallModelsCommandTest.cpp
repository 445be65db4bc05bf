// "kessa --install-models" run as its own process, against a loopback hub and a fake Debian tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <thread>

#include "Kessa/Engines/Install/ModelInstaller.h"
#include "KessaCore/Model/RewriteModel.h"
#include "engines/Install/FakeHub.h"
#include "support/BuildPaths.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"
#include "tools/kessa/InstallModels.h"

namespace kessa {
namespace {

namespace fs = std::filesystem;

using ProcessRun = test::ProgramRun;

// Runs the built program with exactly these arguments and this environment.
ProcessRun runKessa(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    ProcessRun run = test::runChild(kessa::test::paths::toolPath, arguments, environment);
    EXPECT_NE(run.exitCode, -1) << "could not run " << kessa::test::paths::toolPath;
    return run;
}

class InstallModelsCommandTest : public ::testing::Test {
  protected:
    InstallModelsCommandTest() {
        test::writeFakeDebianModels(debian.path().string());
        hub.addSingleFileModel();
        hub.addSpeechModel(ModelInstaller::kSpeechModelRepo);
    }
    std::vector<std::string> environment() const {
        return {"KESSA_HOME=" + home.path().string(), "HOME=" + home.path().string(),
                "KESSA_HUB_URL=" + hub.url(), "KESSA_DEBIAN_MODELS=" + debian.path().string(),
                std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")};
    }
    ProcessRun install() { return runKessa({"--install-models"}, environment()); }

    test::TempFolder home, debian;
    // The settings name no language model, so the default fast model is installed.
    test::FakeHub hub{RewriteModel::fast().repo};
};

// Whether a process is blocked on a lock of this file, as the kernel lists it ("->" marks a waiter).
bool someoneWaitsFor(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return false;
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%lu", major(status.st_dev), minor(status.st_dev),
                  static_cast<unsigned long>(status.st_ino));
    std::istringstream locks(test::readFile("/proc/locks"));
    for (std::string line; std::getline(locks, line);)
        if (line.find("->") != std::string::npos &&
            line.find(std::string(" ") + device + " ") != std::string::npos)
            return true;
    return false;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        result.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the last line has no line end";
    return result;
}

TEST_F(InstallModelsCommandTest, PrintsEachStepThenWhereTheModelsAreAndExitsZero) {
    const ProcessRun run = install();
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto printed = lines(run.out);
    ASSERT_GE(printed.size(), 7u);
    EXPECT_EQ(printed.front(), "Offline speech model   0%");
    // A step's line, once another step followed it, never comes back (as at 0 % after its 100 %).
    std::vector<std::string> seen;
    for (const std::string& line : printed) {
        if (!line.ends_with('%')) continue;
        const std::string step = line.substr(0, line.size() - std::string(" 100%").size());
        if (!seen.empty() && seen.back() == step) continue;
        EXPECT_EQ(std::find(seen.begin(), seen.end(), step), seen.end()) << "\"" << step << "\" starts again";
        seen.push_back(step);
    }
    for (const char* line :
         {"Voice detection   0%", "Speaker model   0%", "Keyword model   0%", "Language model   0%"})
        EXPECT_NE(std::find(printed.begin(), printed.end(), line), printed.end()) << line;
    EXPECT_EQ(printed[printed.size() - 2], "Ready 100%");
    EXPECT_EQ(printed.back(), "installed in " + (home.path() / "Models").string());

    // A second run finds everything in place.
    const ProcessRun again = install();
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out, "Ready 100%\ninstalled in " + (home.path() / "Models").string() + "\n");
}

TEST_F(InstallModelsCommandTest, FailuresPrintTheReasonAndExitOne) {
    hub.files.erase("config.json");
    const ProcessRun incomplete = install();
    EXPECT_EQ(incomplete.exitCode, 1);
    EXPECT_EQ(lines(incomplete.out).back(), "install failed: The language model " +
                                                RewriteModel::fast().repo +
                                                " is incomplete after its download.");
    EXPECT_EQ(incomplete.out.find("installed in"), std::string::npos);

    test::writeFile(home / "settings.json", "{ broken");
    const ProcessRun unreadable = install();
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_EQ(unreadable.out.rfind("install failed: ", 0), 0u) << unreadable.out;
    EXPECT_EQ(lines(unreadable.out).size(), 1u);
}

// Offline, the command says why once, on its last line; a later run online replaces a neural model
// that a run of the program could not load.
TEST_F(InstallModelsCommandTest, OfflineItSaysWhyOnceAndLaterReplacesAModelThatDidNotLoad) {
    std::vector<std::string> offline = environment();
    for (auto& variable : offline)
        if (variable.rfind("KESSA_HUB_URL=", 0) == 0) variable = "KESSA_HUB_URL=http://127.0.0.1:9";
    const ProcessRun unreachable = runKessa({"--install-models"}, offline);
    EXPECT_EQ(unreachable.exitCode, 1);
    const std::string last = lines(unreachable.out).back();
    EXPECT_EQ(last.rfind("install failed: The model hub at http://127.0.0.1:9 could not be reached: ", 0), 0u)
        << last;
    EXPECT_EQ(last.find("The model hub", 20), std::string::npos) << "said twice: " << last;

    ASSERT_EQ(install().exitCode, 0);
    const LocalModels models(KessaHome(home.path()), RewriteModel::fast().repo);
    test::writeFile(
        models.parakeetDirectory() / LocalModels::kNeuralLoadFailureFile,
        "The speech model could not be loaded: the tensor x holds a value that is not a number.\n");
    const ProcessRun again = install();
    EXPECT_EQ(again.exitCode, 0) << again.out;
    EXPECT_EQ(lines(again.out).front(), "Speech model   0%");
    EXPECT_FALSE(fs::exists(models.parakeetDirectory() / LocalModels::kNeuralLoadFailureFile));
}

TEST_F(InstallModelsCommandTest, MissingDebianModelIsNamed) {
    fs::remove_all(debian / "en-us");
    const ProcessRun run = install();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "install failed: The Debian package pocketsphinx-en-us is not installed.\n");
    EXPECT_EQ(hub.requests(), 0);
}

TEST_F(InstallModelsCommandTest, ASecondInstallerWaitsForTheFirstThenInstalls) {
    fs::create_directories(home.path() / "Models");
    const int held = ::open((home.path() / "Models" / ModelInstaller::kLockName).c_str(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ProcessRun run;
    std::thread second([&] { run = install(); });
    // The lock is let go only once the second installer is seen waiting on it, however slowly it starts.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!someoneWaitsFor(home.path() / "Models" / ModelInstaller::kLockName) &&
           std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // While the first holds the lock nothing of the models is written.
    EXPECT_FALSE(fs::exists(home.path() / "Models" / "parakeet-ultra"));
    ::close(held);
    second.join();
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto printed = lines(run.out);
    ASSERT_GE(printed.size(), 2u);
    EXPECT_EQ(printed.front(), "waiting for another installation of these models to finish");
    EXPECT_EQ(printed[1], "Offline speech model   0%");
    EXPECT_TRUE(fs::exists(home.path() / "Models" / "parakeet-ultra"));
}

TEST_F(InstallModelsCommandTest, MissingPhonemizerIsNamed) {
    auto withoutPrograms = environment();
    withoutPrograms.back() = "PATH=" + (home.path() / "no-programs-here").string();
    const ProcessRun run = runKessa({"--install-models"}, withoutPrograms);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(lines(run.out).back(), "install failed: The Debian package espeak-ng is not installed.");
    EXPECT_FALSE(fs::exists(home.path() / "Models" / "parakeet-ctc-110m-coreml"));
}

TEST_F(InstallModelsCommandTest, ANearMissIsNoModeAndInstallsNothing) {
    // Without a mode the program starts the application, which here has no display to open.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--install"}, {"--install-models-now"}, {"--INSTALL-MODELS"}}) {
        const ProcessRun run = runKessa(arguments, environment());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "Kessa needs an X display, and DISPLAY is not set.\n");
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(home.path() / "Models" / "parakeet-ultra"));
    }
    EXPECT_EQ(hub.requests(), 0);
}

TEST_F(InstallModelsCommandTest, TheSelfTestsWithoutADisplaySayWhyInOneLine) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--selftest-context"},
                                                      {"--selftest-paste", "hello"},
                                                      {"--selftest-browser", "4242"}}) {
        const ProcessRun run = runKessa(arguments, environment());
        EXPECT_EQ(run.exitCode, 1) << arguments.front();
        EXPECT_EQ(run.err, "Kessa needs an X display, and DISPLAY is not set.\n") << arguments.front();
        EXPECT_EQ(run.out, "") << arguments.front();
    }
}

// The environment has no DISPLAY and no QT_QPA_PLATFORM: the help and the benchmark's usage errors
// print all the same, and touch neither the hub nor the data folder.
TEST_F(InstallModelsCommandTest, TheHelpAndTheUsageErrorsNeedNoDisplay) {
    for (const char* help : {"--help", "-h"}) {
        const ProcessRun run = runKessa({"--install-models", help}, environment());
        EXPECT_EQ(run.exitCode, 0) << help << run.err;
        EXPECT_EQ(run.err, "") << help;
        EXPECT_EQ(run.out.rfind("usage: kessa", 0), 0u) << help << run.out;
        for (const char* mode : {"--install-models", "--bench ", "--bench-meeting", "--selftest-context",
                                 "--selftest-paste <text>", "--selftest-browser <window id>", "--at-login"})
            EXPECT_NE(run.out.find(mode), std::string::npos) << help << ": " << mode;
    }
    const std::string usage =
        "usage: Kessa --bench <recordings folder> --ids a,b,c [--repeats 5] "
        "[--language-model <folder>] [--vocabulary a,b] [--json <file>]\n";
    const std::pair<std::vector<std::string>, std::string> errors[] = {
        {{"--bench"}, usage},
        {{"--bench", home.path().string()}, usage},
        {{"--bench", home.path().string(), "--ids", "a", "--repeats", "0"},
         "--repeats needs a whole number of at least 1\n"},
    };
    for (const auto& [arguments, printed] : errors) {
        const ProcessRun run = runKessa(arguments, environment());
        EXPECT_EQ(run.exitCode, 64) << arguments.size() << run.err;
        EXPECT_EQ(run.out, printed) << arguments.size();
        EXPECT_EQ(run.err, "") << arguments.size();
    }
    EXPECT_EQ(hub.requests(), 0);
    EXPECT_FALSE(fs::exists(home.path() / "Models"));
}

TEST(InstallModelsProgressLine, PercentageIsCutTowardZeroAndRightAlignedInThree) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "Speech model   0%"},
        {0.05, "Speech model   5%"},
        {0.5, "Speech model  50%"},
        {0.999, "Speech model  99%"},
        {1.0, "Speech model 100%"},
        // A download of unknown size, or a fraction that is no number, shows as 0 or 100 %.
        {std::nan(""), "Speech model   0%"},
        {-0.5, "Speech model   0%"},
        {-std::numeric_limits<double>::infinity(), "Speech model   0%"},
        {std::numeric_limits<double>::infinity(), "Speech model 100%"},
        {7.0, "Speech model 100%"},
    };
    for (const auto& [fraction, line] : cases)
        EXPECT_EQ(progressLine("Speech model", fraction), line) << fraction;
}

}  // namespace
}  // namespace kessa
