#include <gtest/gtest.h>

#include "KessaCore/Model/ModelSizes.h"
#include "support/ModelFolders.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

namespace fs = std::filesystem;

TEST(ModelSizes, CountsWhatIsMissingWithTheChosenLanguageModel) {
    test::TempFolder folder;
    const LocalModels models(KessaHome(folder.path()), RewriteModel::fast().repo);
    const std::int64_t neural = 2'510'000'000;
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::fast()),
              neural + 37'000'000 + 10'000'000 + RewriteModel::fast().bytes);
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::fast()), 2'892'000'000);
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::careful()),
              neural + 37'000'000 + 10'000'000 + RewriteModel::careful().bytes);

    // The offline fallback is installed beside the neural recogniser, so each counts on its own.
    test::installModelFiles(models.home(), {"speech"});
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::fast()),
              neural + 10'000'000 + RewriteModel::fast().bytes);
    test::installModelFiles(models.home(), {"neural"});
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::fast()), 10'000'000 + RewriteModel::fast().bytes);
    fs::remove_all(models.parakeetDirectory() / LocalModels::kAcousticModelFolder);
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::fast()),
              37'000'000 + 10'000'000 + RewriteModel::fast().bytes);
    test::installModelFiles(models.home(), {"speech", "keywords"});
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::fast()), RewriteModel::fast().bytes);
    test::installLanguageModelFiles(models.home(), RewriteModel::fast());
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::fast()), 0);
    // The other model's folder does not count for the chosen one.
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::careful()), RewriteModel::careful().bytes);
    // Neural files a load marked as failed are downloaded again; a blank mark says as much.
    test::writeFile(models.parakeetDirectory() / LocalModels::kNeuralLoadFailureFile, "\n");
    EXPECT_EQ(models.neuralLoadFailure(), "The speech model could not be loaded.");
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::fast()), neural);
    // Offline files that did not load are copied again; the language model is not dictation's.
    test::writeFile(models.parakeetDirectory() / LocalModels::kSphinxLoadFailureFile, "\n");
    EXPECT_EQ(models.sphinxLoadFailure(), LocalModels::kSphinxLoadFailedText);
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::fast()), neural + 37'000'000);
    EXPECT_EQ(ModelSizes::missingSpeech(models), neural + 37'000'000);
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::careful()),
              ModelSizes::missingSpeech(models) + RewriteModel::careful().bytes);
}

}  // namespace
}  // namespace kessa
