#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "KessaCore/Model/LocalModels.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

namespace fs = std::filesystem;

class LocalModelsTest : public ::testing::Test {
  protected:
    test::TempFolder folder;
    KessaHome home{folder.path()};
    LocalModels models{home, "mlx-community/Qwen3-0.6B-4bit"};

    fs::path snapshot(const std::string& revision) const {
        return models.huggingFaceCache() / models.languageModelCacheName() / "snapshots" / revision;
    }
    static void fill(const fs::path& file) { test::writeFile(file, "x"); }

    void installSpeechFiles(const fs::path& directory, bool withLanguageModel) {
        for (const char* file : LocalModels::kAcousticModelFiles)
            fill(directory / LocalModels::kAcousticModelFolder / file);
        fill(directory / LocalModels::kDictionaryFile);
        if (withLanguageModel) fill(directory / LocalModels::kLanguageModelFile);
    }
};

TEST_F(LocalModelsTest, FoldersFollowTheModelsLayout) {
    EXPECT_EQ(models.parakeetDirectory(), folder.path() / "Models" / "parakeet-ultra");
    EXPECT_EQ(models.vadDirectory(), folder.path() / "Models" / "silero-vad");
    EXPECT_EQ(models.vadBaseDirectory(), folder.path());
    EXPECT_EQ(models.boosterDirectory(), folder.path() / "Models" / "parakeet-ctc-110m-coreml");
    EXPECT_EQ(models.speakersDirectory(), folder.path() / "Models" / "speaker-diarization");
    EXPECT_EQ(models.huggingFaceCache(), folder.path() / "Models" / "huggingface");
}

TEST_F(LocalModelsTest, CacheNameReplacesEverySlash) {
    const std::pair<const char*, const char*> cases[] = {
        {"mlx-community/Qwen3-0.6B-4bit", "models--mlx-community--Qwen3-0.6B-4bit"},
        {"mlx-community/Qwen3-4B-Instruct-2507-4bit", "models--mlx-community--Qwen3-4B-Instruct-2507-4bit"},
        {"plain-name", "models--plain-name"},
    };
    for (const auto& [repo, name] : cases) EXPECT_EQ(LocalModels(home, repo).languageModelCacheName(), name);
}

TEST_F(LocalModelsTest, SpeechNeedsEveryRecogniserFileAndTheVoiceDetector) {
    EXPECT_FALSE(models.hasSpeech());
    installSpeechFiles(models.parakeetDirectory(), true);
    EXPECT_TRUE(models.hasSphinxSpeech());
    EXPECT_FALSE(models.hasParakeet());
    EXPECT_FALSE(models.hasSpeech()) << "recognition model without the voice detector";
    fill(models.vadDirectory() / LocalModels::kVoiceDetectorFile);
    EXPECT_TRUE(models.hasSpeech());

    // A zero-byte file and a dangling link count as missing.
    const fs::path means = models.parakeetDirectory() / "en-us" / "means";
    test::writeFile(means, "");
    EXPECT_FALSE(models.hasSpeech());
    fs::remove(means);
    fs::create_symlink(folder.path() / "nowhere", means);
    EXPECT_FALSE(models.hasSphinxSpeech());
    fs::remove(means);
    fs::create_symlink(models.parakeetDirectory() / LocalModels::kDictionaryFile, means);
    EXPECT_TRUE(models.hasSphinxSpeech()) << "a link to an existing file is present";

    fs::remove(models.parakeetDirectory() / LocalModels::kLanguageModelFile);
    EXPECT_FALSE(models.hasSphinxSpeech());
    EXPECT_FALSE(models.hasSpeech());
}

TEST_F(LocalModelsTest, TheNeuralRecogniserNeedsBothOfItsFilesReadable) {
    fill(models.vadDirectory() / LocalModels::kVoiceDetectorFile);
    const fs::path config = models.parakeetDirectory() / LocalModels::kNeuralConfigFile;
    const fs::path weights = models.parakeetDirectory() / LocalModels::kNeuralWeightsFile;
    fill(config);
    EXPECT_FALSE(models.hasParakeet()) << "configuration without weights";
    test::writeFile(weights, "");
    EXPECT_FALSE(models.hasParakeet()) << "empty weights";
    fill(weights);
    EXPECT_TRUE(models.hasParakeet());
    EXPECT_TRUE(models.hasSpeech()) << "either recogniser will do";
    EXPECT_FALSE(models.hasSphinxSpeech());
    if (::geteuid() != 0) {  // root reads whatever the mode says
        fs::permissions(weights, fs::perms::none);
        EXPECT_FALSE(models.hasParakeet()) << "unreadable weights";
        fs::permissions(weights, fs::perms::owner_read);
    }
}

TEST_F(LocalModelsTest, BoosterNeedsItsModelCopyAndSettings) {
    installSpeechFiles(models.boosterDirectory(), false);
    EXPECT_FALSE(models.hasBooster());
    fill(models.boosterDirectory() / LocalModels::kBoosterSettingsFile);
    EXPECT_TRUE(models.hasBooster());
    fs::remove(models.boosterDirectory() / LocalModels::kDictionaryFile);
    EXPECT_FALSE(models.hasBooster());
}

TEST_F(LocalModelsTest, SpeakersNeedThePinnedRevisionAndEveryFile) {
    const fs::path marker = models.speakersDirectory() / LocalModels::kSpeakerRevisionFile;
    for (const char* file : LocalModels::kSpeakerFiles) fill(models.speakersDirectory() / file);
    EXPECT_FALSE(models.hasSpeakers()) << "no marker";
    test::writeFile(marker, std::string(LocalModels::kPinnedSpeakerRevision) + "\n");
    EXPECT_TRUE(models.hasSpeakers()) << "a trailing line end is trimmed";
    test::writeFile(marker, "main");
    EXPECT_FALSE(models.hasSpeakers()) << "foreign revision";
    test::writeFile(marker, LocalModels::kPinnedSpeakerRevision);
    fs::remove(models.speakersDirectory() / LocalModels::kSpeakerFiles[0]);
    EXPECT_FALSE(models.hasSpeakers()) << "a required file is missing";
}

struct SnapshotCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, content ("" = zero bytes)
    bool complete;
};

TEST_F(LocalModelsTest, SnapshotCompleteness) {
    const std::pair<std::string, std::string> config{"config.json", "{}"}, tokenizer{"tokenizer.json", "{}"},
        weights{"model.safetensors", "w"};
    const auto index = [](const std::string& json) {
        return std::pair<std::string, std::string>{"model.safetensors.index.json", json};
    };
    const std::vector<SnapshotCase> cases = {
        {"single weights file", {config, tokenizer, weights}, true},
        {"zero-byte weights", {config, tokenizer, {"model.safetensors", ""}}, false},
        {"no tokenizer", {config, weights}, false},
        {"empty weight map", {config, tokenizer, weights, index(R"({"weight_map":{}})")}, false},
        {"index not JSON", {config, tokenizer, weights, index("{oops")}, false},
        {"index top level not an object", {config, tokenizer, weights, index("[]")}, false},
        {"no weight map", {config, tokenizer, weights, index(R"({"metadata":{}})")}, false},
        {"non-text shard", {config, tokenizer, weights, index(R"({"weight_map":{"a":1}})")}, false},
        {"one shard many tensors",
         {config,
          tokenizer,
          {"s1.safetensors", "w"},
          index(R"({"weight_map":{"a":"s1.safetensors","b":"s1.safetensors"}})")},
         true},
        {"shard outside the snapshot",
         {config, tokenizer, weights, index(R"({"weight_map":{"a":"/etc/passwd"}})")},
         false},
        {"shard in a subfolder, which the loader refuses",
         {config,
          tokenizer,
          {"sub/s1.safetensors", "w"},
          index(R"({"weight_map":{"a":"sub/s1.safetensors"}})")},
         false},
        {"second shard missing",
         {config,
          tokenizer,
          {"s1.safetensors", "w"},
          index(R"({"weight_map":{"a":"s1.safetensors","b":"s2.safetensors"}})")},
         false},
    };
    for (const auto& c : cases) {
        test::TempFolder snapshotFolder;
        for (const auto& [name, content] : c.files) test::writeFile(snapshotFolder / name, content);
        EXPECT_EQ(ModelFiles::isCompleteLanguageModel(snapshotFolder.path()), c.complete) << c.name;
    }
}

TEST_F(LocalModelsTest, DanglingConfigLinkIsAbsent) {
    const fs::path revision = snapshot("abc");
    test::writeFile(revision / "tokenizer.json", "{}");
    test::writeFile(revision / "model.safetensors", "w");
    fs::create_symlink(folder.path() / "blobs-missing", revision / "config.json");
    EXPECT_FALSE(ModelFiles::isCompleteLanguageModel(revision));
    // The hub layout: snapshot entries link into stored blobs.
    test::writeFile(folder.path() / "blob", "{}");
    fs::remove(revision / "config.json");
    fs::create_symlink(folder.path() / "blob", revision / "config.json");
    EXPECT_TRUE(ModelFiles::isCompleteLanguageModel(revision));
}

TEST_F(LocalModelsTest, LanguageModelDirectoryIsTheFirstCompleteSnapshot) {
    EXPECT_FALSE(models.languageModelDirectory()) << "no snapshots folder";
    test::writeFile(snapshot("half") / "config.json", "{}");
    test::writeFile(snapshot("stray-file"), "not a folder");
    EXPECT_FALSE(models.languageModelDirectory()) << "only incomplete entries and plain files";

    for (const char* revision : {"one", "two"})
        for (const char* name : {"config.json", "tokenizer.json", "model.safetensors"})
            test::writeFile(snapshot(revision) / name, "x");
    std::string firstListed;
    for (const auto& entry : fs::directory_iterator(snapshot("one").parent_path())) {
        const auto name = entry.path().filename().string();
        if (name == "one" || name == "two") {
            firstListed = name;
            break;
        }
    }
    ASSERT_TRUE(models.languageModelDirectory());
    EXPECT_EQ(*models.languageModelDirectory(), snapshot(firstListed));

    EXPECT_FALSE(LocalModels(home, "other/model").languageModelDirectory()) << "another repository's cache";
}

}  // namespace
}  // namespace kessa
