#include <gtest/gtest.h>

#include <functional>

#include "KessaCore/Base/ConfinedRemoval.h"
#include "KessaCore/Base/Error.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {
namespace fs = std::filesystem;
using Outcome = ConfinedRemoval::Outcome;

// A data folder beside an outside folder that holds a canary; every case must leave the canary.
class ConfinedRemovalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root);
        test::writeFile(outside / "audio" / "you.opus.caf", "canary");
    }
    bool canaryAlive() const { return fs::exists(outside / "audio" / "you.opus.caf"); }

    test::TempFolder temp;
    fs::path root = temp / "data";
    fs::path outside = temp / "outside";
};

TEST_F(ConfinedRemovalTest, NeverReachesThroughALink) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& root, const fs::path& outside)> plant;
        fs::path target;  // below the data folder
        Outcome outcome;
        bool targetGone;
    };
    const std::vector<Case> cases = {
        {"a linked meeting folder is removed as a link",
         [](const fs::path& r, const fs::path& o) {
             fs::create_directories(r / "Meetings");
             fs::create_directory_symlink(o, r / "Meetings" / "M");
         },
         "Meetings/M", Outcome::removed, true},
        {"a folder behind a linked one is refused",
         [](const fs::path& r, const fs::path& o) {
             fs::create_directories(r / "Meetings");
             fs::create_directory_symlink(o, r / "Meetings" / "M");
         },
         "Meetings/M/audio", Outcome::refused, false},
        {"a linked top folder is refused",
         [](const fs::path& r, const fs::path& o) { fs::create_directory_symlink(o, r / "recordings"); },
         "recordings/audio", Outcome::refused, false},
        {"a link deep in a tree goes with the tree",
         [](const fs::path& r, const fs::path& o) {
             test::writeFile(r / "tree" / "a" / "b" / "file", "x");
             fs::create_directory_symlink(o, r / "tree" / "a" / "outside");
             fs::create_symlink(o / "audio" / "you.opus.caf", r / "tree" / "a" / "b" / "canary");
         },
         "tree", Outcome::removed, true},
        {"a file in the way of a folder is refused",
         [](const fs::path& r, const fs::path&) { test::writeFile(r / "file", "x"); }, "file/audio",
         Outcome::refused, true},
        {"a plain file is removed", [](const fs::path& r, const fs::path&) { test::writeFile(r / "f", "x"); },
         "f", Outcome::removed, true},
        {"nothing there", [](const fs::path&, const fs::path&) {}, "Meetings/none", Outcome::absent, true},
        {"a way out of the data folder is refused", [](const fs::path&, const fs::path&) {},
         "../outside/audio", Outcome::refused, false},
        {"the data folder itself is refused", [](const fs::path&, const fs::path&) {}, ".", Outcome::refused,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::create_directories(root);
        c.plant(root, outside);
        EXPECT_EQ(ConfinedRemoval::remove(root, root / c.target), c.outcome);
        EXPECT_TRUE(canaryAlive());
        std::error_code error;
        EXPECT_EQ(!fs::exists(fs::symlink_status(root / c.target, error)), c.targetGone);
        EXPECT_TRUE(fs::exists(root));
    }
}

TEST_F(ConfinedRemovalTest, ADataFolderReachedThroughALinkStillWorks) {
    fs::create_directory_symlink(root, temp / "linked-data");
    test::writeFile(root / "recordings" / "one" / "output.wav", "x");
    EXPECT_EQ(ConfinedRemoval::remove(temp / "linked-data", temp / "linked-data" / "recordings" / "one"),
              Outcome::removed);
    EXPECT_FALSE(fs::exists(root / "recordings" / "one"));
    EXPECT_TRUE(fs::exists(root / "recordings"));
}

}  // namespace
}  // namespace kessa
