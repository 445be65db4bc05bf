#include <gtest/gtest.h>
#include <sys/wait.h>

#include <set>

#include "KessaCore/Base/UUID.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

TEST(UUID, CanonicalVersionFourAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = newUUID();
        EXPECT_TRUE(isCanonicalUUID(id)) << id;
        EXPECT_EQ(id[14], '4') << id;
        EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(UUID, AForkedChildDoesNotRepeatItsParent) {
    newUUID();  // the parent has made identifiers before it forks
    auto child = test::inChild([](int out) { test::writeAll(out, newUUID() + newUUID()); });
    ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0);
    const std::string parent = newUUID() + newUUID();
    EXPECT_EQ(child.output.size(), parent.size());
    EXPECT_NE(child.output, parent);
}

}  // namespace
}  // namespace kessa
