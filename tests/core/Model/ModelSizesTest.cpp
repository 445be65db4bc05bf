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
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::fast()),
              37'000'000 + 10'000'000 + RewriteModel::fast().bytes);
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::fast()), 382'000'000);
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::careful()),
              37'000'000 + 10'000'000 + RewriteModel::careful().bytes);

    test::installModelFiles(models.home(), {"speech"});
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::fast()), 10'000'000 + RewriteModel::fast().bytes);
    test::installModelFiles(models.home(), {"keywords"});
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::fast()), RewriteModel::fast().bytes);
    test::installLanguageModelFiles(models.home(), RewriteModel::fast());
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::fast()), 0);
    // The other model's folder does not count for the chosen one.
    EXPECT_EQ(ModelSizes::missing(models, RewriteModel::careful()), RewriteModel::careful().bytes);
}

}  // namespace
}  // namespace kessa
