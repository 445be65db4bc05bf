// Installation and migration with real folders, a fake Debian model tree and a loopback hub.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "Kessa/Engines/Install/HubClient.h"
#include "Kessa/Engines/Install/ModelInstaller.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Model/RewriteModel.h"
#include "engines/Install/FakeHub.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

namespace fs = std::filesystem;
using test::FakeHub;

constexpr const char* kRepo = "kessa-test/tiny-model";
constexpr const char* kSpeechRepo = "kessa-test/tiny-speech";

struct Report {
    std::string step;
    double fraction;
};

class ModelInstallerTest : public ::testing::Test {
  protected:
    ModelInstallerTest() {
        test::writeFakeDebianModels(debian.path().string());
        hub.addSingleFileModel();
        hub.addSpeechModel(kSpeechRepo);
        HubClient::setOffline(true);
    }

    ModelInstaller::Sources sources() const {
        ModelInstaller::Sources s;
        s.debianModels = debian.path();
        s.formerHubCache = formerCache.path();
        s.hubURL = hubURL.empty() ? hub.url() : hubURL;
        s.speechModelRepo = speechRepo;
        return s;
    }
    LocalModels models() const { return LocalModels(KessaHome(data.path()), kRepo); }

    std::string install() {
        reports.clear();
        try {
            ModelInstaller(models(), sources()).install([this](const std::string& step, double fraction) {
                std::lock_guard guard(lock);
                reports.push_back({step, fraction});
            });
        } catch (const Error& error) {
            return error.what();
        }
        return "";
    }
    std::vector<std::string> steps() const {
        std::vector<std::string> names;
        for (const auto& report : reports)
            if (names.empty() || names.back() != report.step) names.push_back(report.step);
        return names;
    }
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(data.path()))
            if (entry.path().filename().string().rfind(".partial-", 0) == 0 ||
                entry.path().extension() == ".incomplete")
                names.push_back(entry.path().string());
        return names;
    }

    test::TempFolder data, debian, formerCache;
    FakeHub hub{kRepo};
    std::string speechRepo = kSpeechRepo;
    // Empty: the fake hub's.
    std::string hubURL;
    std::mutex lock;
    std::vector<Report> reports;
};

TEST_F(ModelInstallerTest, FreshInstallRunsEveryStepInOrderAndLeavesEveryModelComplete) {
    ASSERT_EQ(install(), "");
    EXPECT_EQ(steps(),
              (std::vector<std::string>{"Offline speech model", "Voice detection", "Speaker model",
                                        "Keyword model", "Speech model", "Language model", "Ready"}));
    EXPECT_EQ(reports.front().fraction, 0.0);
    EXPECT_EQ(reports.back().fraction, 1.0);
    for (size_t i = 1; i < reports.size(); ++i) {
        if (reports[i].step == reports[i - 1].step) {
            EXPECT_LE(reports[i - 1].fraction, reports[i].fraction);
        }
    }
    // The speech model's copy moves on by bytes.
    EXPECT_GT(std::count_if(reports.begin(), reports.end(),
                            [](const Report& r) { return r.step == "Offline speech model"; }),
              1);

    const LocalModels m = models();
    EXPECT_TRUE(m.hasSphinxSpeech());
    EXPECT_TRUE(m.hasParakeet());
    EXPECT_TRUE(m.hasVAD());
    EXPECT_TRUE(m.hasSpeakers());
    EXPECT_TRUE(m.hasBooster());
    EXPECT_TRUE(m.languageModelDirectory());
    EXPECT_EQ(test::readFile(m.parakeetDirectory() / "en-us.lm.bin"),
              test::readFile(debian / "en-us.lm.bin"));
    EXPECT_FALSE(fs::exists(m.boosterDirectory() / "en-us.lm.bin"));  // keywords need no n-gram model
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(HubClient::isOffline());
    // The neural model's two files are plain private files; the hub's copy of them is gone.
    for (const char* name : {"config.json", "model.safetensors"}) {
        const fs::path file = m.parakeetDirectory() / name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << name;
        EXPECT_EQ(test::fileMode(file), 0600u) << name;
        EXPECT_EQ(test::readFile(file), hub.otherRepositories[kSpeechRepo][name].content) << name;
    }
    EXPECT_FALSE(fs::exists(m.huggingFaceCache() / "models--kessa-test--tiny-speech"));
}

TEST_F(ModelInstallerTest, SpeechModelDownloadThatFailsLeavesTheFallbackAndTheLanguageModel) {
    const auto speech = hub.otherRepositories;
    hub.otherRepositories.clear();
    const std::string failure = install();
    EXPECT_NE(failure, "");
    EXPECT_EQ(failure.find('\n'), std::string::npos) << failure;
    EXPECT_NE(steps().back(), "Ready");
    EXPECT_TRUE(models().hasSpeech()) << "PocketSphinx serves";
    EXPECT_FALSE(models().hasParakeet());
    EXPECT_TRUE(models().languageModelDirectory()) << "the next download was still made";

    // Later, with the hub back, only the speech model is fetched.
    hub.otherRepositories = speech;
    ASSERT_EQ(install(), "");
    EXPECT_EQ(steps(), (std::vector<std::string>{"Speech model", "Ready"}));
    EXPECT_TRUE(models().hasParakeet());
}

TEST_F(ModelInstallerTest, AnInterruptedSpeechModelDownloadResumes) {
    hub.dropsLeft["model.safetensors"] = 1;
    hub.delayMilliseconds = 0;
    ASSERT_EQ(install(), "");
    EXPECT_TRUE(models().hasParakeet());
    const auto ranges = hub.rangesAsked("model.safetensors");
    EXPECT_NE(std::find_if(ranges.begin(), ranges.end(), [](const std::string& r) { return !r.empty(); }),
              ranges.end())
        << "the second request asks for the rest only";
}

TEST_F(ModelInstallerTest, ReinstallingTheFallbackKeepsTheNeuralModel) {
    ASSERT_EQ(install(), "");
    fs::remove(models().parakeetDirectory() / "en-us" / "mdef");
    const int requests = hub.requests();
    ASSERT_EQ(install(), "");
    EXPECT_EQ(steps(), (std::vector<std::string>{"Offline speech model", "Ready"}));
    EXPECT_TRUE(models().hasSphinxSpeech());
    EXPECT_TRUE(models().hasParakeet());
    EXPECT_EQ(hub.requests(), requests) << "nothing downloaded again";
}

// Offline files that are all there but cut short, or that a load marked as failed, are copied from the
// package again; the neural model and its own mark move along untouched.
TEST_F(ModelInstallerTest, OfflineSpeechFilesThatAreCutOrDidNotLoadAreCopiedAgain) {
    ASSERT_EQ(install(), "");
    const fs::path folder = models().parakeetDirectory();
    const fs::path booster = models().boosterDirectory();
    const std::string weights = test::readFile(folder / LocalModels::kNeuralWeightsFile);
    const auto cut = [](const fs::path& file, std::uintmax_t bytes) { fs::resize_file(file, bytes); };
    struct Damage {
        const char* name;
        std::function<void()> apply;
        std::vector<std::string> steps;
    };
    const std::vector<Damage> damages = {
        {"cut n-gram model and means",
         [&] {
             cut(folder / LocalModels::kLanguageModelFile, 1000);
             cut(folder / LocalModels::kAcousticModelFolder / "means", 100);
         },
         {"Offline speech model", "Ready"}},
        {"a load marked as failed",
         [&] {
             test::writeFile(folder / LocalModels::kSphinxLoadFailureFile,
                             LocalModels::kSphinxLoadFailedText);
         },
         {"Offline speech model", "Ready"}},
        {"the keyword model's copy cut",
         [&] { cut(booster / LocalModels::kAcousticModelFolder / "means", 100); },
         {"Keyword model", "Ready"}},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        damage.apply();
        ASSERT_TRUE(models().hasSphinxSpeech()) << "the cut files are not empty, so they count as present";
        ASSERT_EQ(install(), "");
        EXPECT_EQ(steps(), damage.steps);
        for (const fs::path& copy : {folder, booster})
            for (const char* name : {"means", "mdef"})
                EXPECT_EQ(test::readFile(copy / LocalModels::kAcousticModelFolder / name),
                          test::readFile(debian / LocalModels::kAcousticModelFolder / name))
                    << copy.filename() << " " << name;
        EXPECT_EQ(test::readFile(folder / LocalModels::kLanguageModelFile),
                  test::readFile(debian / LocalModels::kLanguageModelFile));
        EXPECT_EQ(models().sphinxLoadFailure(), std::nullopt);
        EXPECT_EQ(test::readFile(folder / LocalModels::kNeuralWeightsFile), weights);
    }
    // A neural model's failed load keeps its mark through the copy, and is downloaded again.
    test::writeFile(folder / LocalModels::kNeuralLoadFailureFile, "The speech model could not be loaded.");
    cut(folder / LocalModels::kLanguageModelFile, 1000);
    ASSERT_EQ(install(), "");
    EXPECT_EQ(steps(), (std::vector<std::string>{"Offline speech model", "Speech model", "Ready"}));
    EXPECT_EQ(models().neuralLoadFailure(), std::nullopt);
}

TEST_F(ModelInstallerTest, ARepositoryOfAnotherKindIsRefusedAndNotInstalled) {
    hub.otherRepositories[kSpeechRepo]["config.json"] = {R"({"model_type": "qwen3"})", false};
    const std::string failure = install();
    EXPECT_EQ(
        failure.rfind("The speech model kessa-test/tiny-speech cannot be used. The speech model could not be "
                      "loaded: config.json",
                      0),
        0u)
        << failure;
    EXPECT_FALSE(models().hasParakeet());
    EXPECT_TRUE(models().hasSpeech());
}

TEST_F(ModelInstallerTest, EveryInstalledFileAndFolderIsPrivateAndALaterRunClosesWhatWasOpened) {
    const auto openEntries = [&] {
        std::vector<std::string> open;
        const fs::path models = KessaHome(data.path()).models();
        for (const auto& entry : fs::recursive_directory_iterator(models)) {
            if (entry.is_symlink()) continue;
            if ((fs::status(entry.path()).permissions() & fs::perms(077)) != fs::perms::none)
                open.push_back(entry.path().string());
        }
        return open;
    };
    ASSERT_EQ(install(), "");
    EXPECT_EQ(openEntries(), std::vector<std::string>{});
    EXPECT_EQ(test::fileMode(models().parakeetDirectory()), 0700u);
    EXPECT_EQ(test::fileMode(models().parakeetDirectory() / "en-us.lm.bin"), 0600u);

    // What an earlier version installed, open to everyone.
    fs::permissions(models().parakeetDirectory(), fs::perms(0755));
    fs::permissions(models().parakeetDirectory() / "en-us.lm.bin", fs::perms(0644));
    ASSERT_EQ(install(), "");
    EXPECT_EQ(openEntries(), std::vector<std::string>{});
}

TEST_F(ModelInstallerTest, RunWithEverythingInPlaceReportsReadyAloneAndFetchesNothing) {
    ASSERT_EQ(install(), "");
    const int requests = hub.requests();
    ASSERT_EQ(install(), "");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].step, "Ready");
    EXPECT_EQ(reports[0].fraction, 1.0);
    EXPECT_EQ(hub.requests(), requests);
    EXPECT_TRUE(HubClient::isOffline());
}

// Neural files that did not load, or that cannot load (cut short, garbled), are downloaded again in
// place; the fallback beside them and every other model stay as they were.
TEST_F(ModelInstallerTest, ANeuralModelThatDidNotLoadIsReplaced) {
    const std::string weightsFile = LocalModels::kNeuralWeightsFile;
    struct Damage {
        const char* name;
        std::function<void(const fs::path& folder)> apply;
    };
    const std::vector<Damage> damages = {
        {"marked by a failed load",
         [](const fs::path& folder) {
             test::writeFile(
                 folder / LocalModels::kNeuralLoadFailureFile,
                 "The speech model could not be loaded: the tensor x holds a value that is not a number.\n");
         }},
        {"cut short",
         [&](const fs::path& folder) {
             const std::string whole = test::readFile(folder / weightsFile);
             test::writeFile(folder / weightsFile, whole.substr(0, whole.size() / 2));
         }},
        {"garbled",
         [&](const fs::path& folder) { test::writeFile(folder / weightsFile, std::string(4096, '\x7f')); }},
        {"a configuration that does not read",
         [](const fs::path& folder) {
             test::writeFile(folder / LocalModels::kNeuralConfigFile, "{\"encoder\": ");
         }},
    };
    ASSERT_EQ(install(), "");
    const fs::path folder = models().parakeetDirectory();
    const std::string dictionary = test::readFile(folder / LocalModels::kDictionaryFile);
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        damage.apply(folder);
        ASSERT_TRUE(models().hasParakeet()) << "the damaged files are not empty, so they count as present";
        ASSERT_EQ(install(), "");
        EXPECT_EQ(steps(), (std::vector<std::string>{"Speech model", "Ready"}));
        for (const char* name : {LocalModels::kNeuralConfigFile, LocalModels::kNeuralWeightsFile})
            EXPECT_EQ(test::readFile(folder / name), hub.otherRepositories[kSpeechRepo][name].content)
                << name;
        EXPECT_FALSE(fs::exists(folder / LocalModels::kNeuralLoadFailureFile));
        EXPECT_EQ(models().neuralLoadFailure(), std::nullopt);
        EXPECT_EQ(test::readFile(folder / LocalModels::kDictionaryFile), dictionary);
        EXPECT_TRUE(leftovers().empty());
    }
    // Sound files are left alone: nothing is fetched again.
    const int requests = hub.requests();
    ASSERT_EQ(install(), "");
    EXPECT_EQ(hub.requests(), requests);
}

// Offline, both downloads fail for the one cause: the sentence is said once.
TEST_F(ModelInstallerTest, AHubThatCannotBeReachedIsSaidOnce) {
    hubURL = "http://127.0.0.1:9";
    const std::string failure = install();
    EXPECT_EQ(failure.rfind("The model hub at http://127.0.0.1:9 could not be reached: ", 0), 0u) << failure;
    EXPECT_EQ(failure.find("The model hub", 1), std::string::npos) << failure;
    EXPECT_TRUE(models().hasSpeech()) << "the fallback serves";

    // Two different causes are both told.
    hubURL.clear();
    hub.otherRepositories.clear();
    hub.notServed.insert("tokenizer.json");
    const std::string both = install();
    EXPECT_NE(both.find("has no model " + std::string(kSpeechRepo)), std::string::npos) << both;
    EXPECT_NE(both.find("has no file tokenizer.json"), std::string::npos) << both;
}

TEST_F(ModelInstallerTest, MissingDebianPackageIsNamedAndStopsTheRun) {
    fs::remove_all(debian / "en-us");
    EXPECT_EQ(install(), "The Debian package pocketsphinx-en-us is not installed.");
    EXPECT_FALSE(fs::exists(models().parakeetDirectory()));
    EXPECT_FALSE(fs::exists(models().vadDirectory()));  // later steps never ran
    EXPECT_EQ(hub.requests(), 0);
    EXPECT_TRUE(HubClient::isOffline());
}

TEST_F(ModelInstallerTest, IncompleteSpeechFolderIsReplacedByAWholeCopy) {
    test::writeFile(models().parakeetDirectory() / "en-us" / "mdef", "half");
    ASSERT_EQ(install(), "");
    EXPECT_TRUE(models().hasSphinxSpeech());
    EXPECT_EQ(test::readFile(models().parakeetDirectory() / "en-us" / "mdef"),
              test::readFile(debian / "en-us" / "mdef"));
}

TEST_F(ModelInstallerTest, DownloadThatLeavesAnIncompleteModelFailsInsteadOfEndingReady) {
    hub.files.erase("tokenizer.json");  // the hub does not list it: the fetch itself succeeds
    EXPECT_EQ(install(), "The language model kessa-test/tiny-model is incomplete after its download.");
    EXPECT_NE(steps().back(), "Ready");
    EXPECT_TRUE(models().hasSpeech());  // what earlier steps put in place stays
    EXPECT_TRUE(HubClient::isOffline());
}

TEST_F(ModelInstallerTest, HubErrorIsThrownAndTheNextRunFetchesOnlyWhatIsMissing) {
    hub.notServed.insert("tokenizer.json");  // the language model's alone
    EXPECT_EQ(install(), "The model hub has no file tokenizer.json in this model.");
    hub.notServed.clear();
    ASSERT_EQ(install(), "");
    EXPECT_EQ(steps(), (std::vector<std::string>{"Language model", "Ready"}));
}

TEST_F(ModelInstallerTest, LanguageModelInTheFormerHubCacheIsCopiedWithItsLinksAndNotDownloaded) {
    speechRepo.clear();  // only the language model's requests are counted
    // A cache as the hub client leaves it: blobs and relative snapshot links.
    const fs::path old = formerCache / "models--kessa-test--tiny-model";
    const fs::path snapshot = old / "snapshots" / "abc";
    for (const char* name : {"config.json", "tokenizer.json", "model.safetensors"}) {
        test::writeFile(old / "blobs" / (std::string("blob-") + name), std::string("content of ") + name);
        fs::create_directories(snapshot);
        fs::create_symlink(fs::path("../../blobs") / (std::string("blob-") + name), snapshot / name);
    }
    ASSERT_EQ(install(), "");
    const auto names = steps();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Language model"), 0);
    EXPECT_EQ(hub.requests(), 0);
    const auto copied = models().languageModelDirectory();
    ASSERT_TRUE(copied);
    EXPECT_TRUE(fs::is_symlink(*copied / "config.json"));
    EXPECT_EQ(fs::canonical(*copied / "config.json").parent_path(),
              fs::canonical(models().huggingFaceCache() / "models--kessa-test--tiny-model" / "blobs"));
    EXPECT_TRUE(fs::is_symlink(snapshot / "config.json"));  // the old copy stays
}

TEST_F(ModelInstallerTest, InvalidRepositoryIsRefusedBeforeAnythingIsFetched) {
    speechRepo.clear();  // only the language model's requests are counted
    const LocalModels bad(KessaHome(data.path()), "no-slash");
    std::string failure;
    try {
        ModelInstaller(bad, sources()).install([](const std::string&, double) {});
    } catch (const Error& error) {
        failure = error.what();
    }
    EXPECT_EQ(failure, "\"no-slash\" is not a model hub repository.");
    EXPECT_EQ(hub.requests(), 0);
}

class MigrationTest : public ::testing::Test {
  protected:
    MigrationTest() {
        test::writeFile(oldFolder / "model.bin", "weights");
        test::writeFile(oldFolder / "sub" / "vocab.txt", "words");
    }
    test::TempFolder root;
    const fs::path oldFolder = root / "old" / "silero-vad";
    const fs::path newFolder = root / "Models" / "silero-vad";
    const fs::path staging = root / "Models" / ".partial-silero-vad";
};

TEST_F(MigrationTest, CopiesThroughAFreshStagingFolderAndKeepsTheOldOne) {
    test::writeFile(staging / "stale.bin", "from an interrupted run");
    ModelInstaller::copyIfPresent(oldFolder, newFolder);
    EXPECT_EQ(test::readFile(newFolder / "model.bin"), "weights");
    EXPECT_EQ(test::readFile(newFolder / "sub" / "vocab.txt"), "words");
    EXPECT_FALSE(fs::exists(newFolder / "stale.bin"));
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_EQ(test::readFile(oldFolder / "model.bin"), "weights");
}

TEST_F(MigrationTest, AnythingAtTheNewPathBlocksTheCopy) {
    test::writeFile(newFolder / "half.bin", "incomplete");
    ModelInstaller::copyIfPresent(oldFolder, newFolder);
    EXPECT_FALSE(fs::exists(newFolder / "model.bin"));
    EXPECT_EQ(test::readFile(newFolder / "half.bin"), "incomplete");
    EXPECT_EQ(test::readFile(oldFolder / "model.bin"), "weights");
}

TEST_F(MigrationTest, WithoutAnOldFolderAStaleStagingFolderIsLeftAlone) {
    test::writeFile(staging / "stale.bin", "x");
    ModelInstaller::copyIfPresent(root / "nothing-here", newFolder);
    EXPECT_FALSE(fs::exists(newFolder));
    EXPECT_TRUE(fs::exists(staging / "stale.bin"));
}

TEST_F(MigrationTest, FailedCopyLeavesNeitherStagingNorNewFolder) {
    // The new folder's parent is a file: the copy cannot happen.
    test::writeFile(root / "blocked", "a file");
    ModelInstaller::copyIfPresent(oldFolder, root / "blocked" / "silero-vad");
    EXPECT_FALSE(fs::exists(root / "blocked" / ".partial-silero-vad"));
    EXPECT_EQ(test::readFile(oldFolder / "model.bin"), "weights");
}

TEST(ModelInstallerSettings, ChosenModelsFollowTheSettingsLanguageModel) {
    test::TempFolder data;
    const KessaHome home(data.path());
    EXPECT_EQ(ModelInstaller::chosen(home).languageModelRepo(), RewriteModel::fast().repo);
    test::writeFile(home.settingsFile(), R"({"languageModelID": ")" + RewriteModel::careful().id + "\"}");
    EXPECT_EQ(ModelInstaller::chosen(home).languageModelRepo(), RewriteModel::careful().repo);
    test::writeFile(home.settingsFile(), "{ not json");
    EXPECT_THROW(ModelInstaller::chosen(home), Error);
}

}  // namespace
}  // namespace kessa
