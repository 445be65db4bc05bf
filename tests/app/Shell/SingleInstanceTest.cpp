#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Kessa/Shell/SingleInstance.h"
#include "app/Shell/ShellTestSupport.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {
namespace fs = std::filesystem;
using Outcome = SingleInstance::Outcome;
using namespace std::chrono_literals;

class SingleInstanceTest : public ::testing::Test {
  protected:
    fs::path data() const { return folder / "data" / "Kessa"; }
    fs::path runtime() const { return folder / "runtime"; }
    void SetUp() override { fs::create_directories(runtime()); }

    test::TempFolder folder;
};

TEST_F(SingleInstanceTest, TheFirstHoldsThePrivateLockAndALaterStartAsksItToReopen) {
    SingleInstance first(data(), runtime());
    ASSERT_EQ(first.claim(), Outcome::first);
    EXPECT_EQ(test::fileMode(data()), 0700u);
    EXPECT_EQ(test::fileMode(data() / SingleInstance::kLockName), 0600u);
    int reopened = 0;
    QObject::connect(&first, &SingleInstance::reopenRequested, [&] { ++reopened; });

    SingleInstance second(data(), runtime());
    EXPECT_EQ(second.claim(), Outcome::reopenSent);
    EXPECT_TRUE(test::waitUntil([&] { return reopened == 1; }, 5000));
    SingleInstance third(data(), runtime());
    EXPECT_EQ(third.claim(), Outcome::reopenSent);
    EXPECT_TRUE(test::waitUntil([&] { return reopened == 2; }, 5000));
}

TEST_F(SingleInstanceTest, AnotherDataFolderRunsBeside) {
    SingleInstance first(data(), runtime());
    SingleInstance other(folder / "elsewhere", runtime());
    ASSERT_EQ(first.claim(), Outcome::first);
    EXPECT_EQ(other.claim(), Outcome::first);
    EXPECT_NE(first.socketName(), other.socketName());
    EXPECT_EQ(fs::path(first.socketName()).parent_path(), runtime());
}

TEST_F(SingleInstanceTest, AHolderThatDoesNotAnswerIsNotReached) {
    fs::create_directories(data());
    const int held = ::open((data() / SingleInstance::kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    SingleInstance late(data(), runtime());
    EXPECT_EQ(late.claim(300ms), Outcome::notReached);
    ::close(held);
    EXPECT_EQ(late.claim(), Outcome::first);
}

TEST_F(SingleInstanceTest, AKilledHolderLeavesNeitherLockNorSocketInTheWay) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SingleInstance holder(data(), runtime());
        const char answer = holder.claim() == Outcome::first ? 'y' : 'n';
        static_cast<void>(::write(ready[1], &answer, 1));
        ::pause();
        ::_exit(0);
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);

    SingleInstance next(data(), runtime());
    ASSERT_EQ(next.claim(300ms), Outcome::first);
    int reopened = 0;
    QObject::connect(&next, &SingleInstance::reopenRequested, [&] { ++reopened; });
    SingleInstance later(data(), runtime());
    EXPECT_EQ(later.claim(), Outcome::reopenSent);
    EXPECT_TRUE(test::waitUntil([&] { return reopened == 1; }, 5000));
}

TEST_F(SingleInstanceTest, WithoutARuntimeFolderTheSocketSitsBesideTheLock) {
    SingleInstance first(data(), {});
    ASSERT_EQ(first.claim(), Outcome::first);
    EXPECT_EQ(fs::path(first.socketName()).parent_path(), data());
    SingleInstance second(data(), {});
    EXPECT_EQ(second.claim(), Outcome::reopenSent);
}

}  // namespace
}  // namespace kessa
