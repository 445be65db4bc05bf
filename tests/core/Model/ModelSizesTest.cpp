#include <gtest/gtest.h>

#include "KessaCore/Model/ModelSizes.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

namespace fs = std::filesystem;

void fill(const fs::path& file) {
    test::writeFile(file, "x");
}

void installSpeechFiles(const fs::path& directory, bool withLanguageModel) {
    for (const char* file : LocalModels::kAcousticModelFiles)
        fill(directory / LocalModels::kAcousticModelFolder / file);
    fill(directory / LocalModels::kDictionaryFile);
    if (withLanguageModel) fill(directory / LocalModels::kLanguageModelFile);
}

void installLanguageModel(const LocalModels& models, const RewriteModel& model) {
    const LocalModels own(models.home(), model.repo);
    const fs::path snapshot = own.huggingFaceCache() / own.languageModelCacheName() / "snapshots" / "r1";
    for (const char* name : {"config.json", "tokenizer.json", "model.safetensors"}) fill(snapshot / name);
}

TEST(ModelSizes, CountsWhatIsMissingWithTheChosenLanguageModel) {
    test::TempFolder folder;
    const LocalModels models(KessaHome(folder.path()), RewriteModel::fast().repo);
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::fast()),
              37'000'000 + 10'000'000 + RewriteModel::fast().bytes);
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::fast()), 382'000'000);
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::careful()),
              37'000'000 + 10'000'000 + RewriteModel::careful().bytes);

    installSpeechFiles(models.parakeetDirectory(), true);
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::fast()), 10'000'000 + RewriteModel::fast().bytes);
    installSpeechFiles(models.boosterDirectory(), false);
    fill(models.boosterDirectory() / LocalModels::kBoosterSettingsFile);
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::fast()), RewriteModel::fast().bytes);
    installLanguageModel(models, RewriteModel::fast());
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::fast()), 0);
    // The other model's folder does not count for the chosen one.
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::careful()), RewriteModel::careful().bytes);
}

}  // namespace
}  // namespace kessa
