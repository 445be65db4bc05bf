#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "Kessa/Shell/SingleInstance.h"
#include "app/Shell/ShellTestSupport.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {
namespace fs = std::filesystem;
using Outcome = SingleInstance::Outcome;
using namespace std::chrono_literals;

// A local client of the running instance's socket, on a thread of its own so the loop can answer it.
class RawClient {
  public:
    explicit RawClient(const std::string& socketName) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketName.c_str(), sizeof address.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // Whatever the server does, the client gives up after this long, so the test always ends.
        const timeval patience{20, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    }
    ~RawClient() {
        if (worker_.joinable()) worker_.join();
        ::close(fd_);
    }
    bool connected() const { return connected_; }

    // Writes `total` bytes without a line break, stopping at the first refusal.
    void flood(size_t total) {
        worker_ = std::thread([this, total] {
            const std::string chunk(64 * 1024, 'x');
            while (sent < total) {
                const ssize_t n = ::send(fd_, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                if (n <= 0) {
                    // A send that only ran out of patience is no drop.
                    closedByServer = errno == EPIPE || errno == ECONNRESET;
                    break;
                }
                sent += static_cast<size_t>(n);
            }
            done = true;
        });
    }
    // Says nothing and waits for the server to close (a read of 0) or for its own patience to end.
    void waitSilently() {
        worker_ = std::thread([this] {
            char byte;
            closedByServer = ::recv(fd_, &byte, 1, 0) == 0;
            done = true;
        });
    }

    std::atomic<size_t> sent = 0;
    std::atomic<bool> closedByServer = false;
    std::atomic<bool> done = false;

  private:
    int fd_ = -1;
    bool connected_ = false;
    std::thread worker_;
};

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

TEST_F(SingleInstanceTest, AClientThatFloodsOrSaysNothingIsDroppedAndLaterStartsStillGetThrough) {
    SingleInstance first(data(), runtime());
    ASSERT_EQ(first.claim(), Outcome::first);
    int reopened = 0;
    QObject::connect(&first, &SingleInstance::reopenRequested, [&] { ++reopened; });

    constexpr size_t kFlood = 256u << 20;
    RawClient flooding(first.socketName());
    ASSERT_TRUE(flooding.connected());
    flooding.flood(kFlood);
    RawClient silent(first.socketName());
    ASSERT_TRUE(silent.connected());
    silent.waitSilently();
    ASSERT_TRUE(test::waitUntil([&] { return flooding.done && silent.done; }, 60000));
    EXPECT_TRUE(flooding.closedByServer) << flooding.sent << " bytes taken in";
    EXPECT_TRUE(silent.closedByServer);

    SingleInstance later(data(), runtime());
    EXPECT_EQ(later.claim(), Outcome::reopenSent);
    EXPECT_TRUE(test::waitUntil([&] { return reopened == 1; }, 5000));
}

}  // namespace
}  // namespace kessa
