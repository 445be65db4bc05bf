#include "app/Meetings/CrashedWriter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "Kessa/Meetings/MeetingAudio.h"

namespace kessa::test {

void killWhileWriting(const std::filesystem::path& url, double seconds) {
    constexpr std::uint64_t kStart = 1'000'000'000'000ULL;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        std::vector<float> buffer(1600);
        for (size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = static_cast<float>(
                0.3 * std::sin(2 * std::numbers::pi * 300 * static_cast<double>(i) / 16000));
        ChannelWriter writer(MeetingChannel::others, url, MeetingTime(kStart), {});
        const auto buffers = static_cast<int>(std::lround(seconds * 10));
        for (int i = 0; i < buffers; ++i)
            writer.append(buffer, AudioFormat{16000, 1},
                          kStart + static_cast<std::uint64_t>(i) * 100'000'000ULL);
        writer.waitForWrites();
        const char byte = 1;
        [[maybe_unused]] auto sent = ::write(ready[1], &byte, 1);
        ::pause();
        std::_Exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

}  // namespace kessa::test
