#include "Kessa/Meetings/CafChunks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "Kessa/Meetings/MeetingAudio.h"
#include "Kessa/Meetings/RecognitionQueue.h"
#include "KessaCore/Base/Error.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {
namespace fs = std::filesystem;

// A closed channel file of one second, as the meeting writes it.
void writeChannelFile(const fs::path& file) {
    ChannelWriter writer(MeetingChannel::others, file, MeetingTime(MeetingTime::hostNow()), {});
    writer.append(std::vector<float>(16000, 0.25f), AudioFormat{16000, 1}, MeetingTime::hostNow());
    writer.waitForWrites();
}

CafDataChunk walk(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    const auto found = findCafData(fd, static_cast<std::int64_t>(fs::file_size(file)));
    ::close(fd);
    return found;
}

void overwrite(const fs::path& file, std::int64_t offset, const std::string& bytes) {
    std::fstream stream(file, std::ios::binary | std::ios::in | std::ios::out);
    stream.seekp(offset);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(CafChunks, TheWalkReachesTheSoundOfAChannelFile) {
    test::TempFolder folder;
    const auto file = folder / "others.caf";
    writeChannelFile(file);

    const auto found = walk(file);
    ASSERT_TRUE(found.chunk) << found.problem;
    EXPECT_TRUE(found.chunk->is("data"));
    EXPECT_EQ(found.chunk->size, 4 + 16000 * 2);
    EXPECT_EQ(found.chunk->sound() + 16000 * 2, static_cast<std::int64_t>(fs::file_size(file)));
}

// Chunks before the sound that end past the file: the walk stops there, and neither the repair nor
// the read-back takes bytes beyond it for sound.
TEST(CafChunks, AChunkThatRunsPastTheEndHidesTheSound) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
    };
    const Case cases[] = {
        {"cut inside the first chunk's header", [](const fs::path& file) { fs::resize_file(file, 8 + 6); }},
        {"cut inside the first chunk", [](const fs::path& file) { fs::resize_file(file, 8 + 12 + 10); }},
        {"first chunk's size past the end",
         [](const fs::path& file) { overwrite(file, 8 + 4, std::string("\x00\x00\x00\x01\x00\x00\x00\x00", 8)); }},
        {"first chunk's size negative", [](const fs::path& file) { overwrite(file, 8 + 4, std::string(8, '\xff')); }},
    };
    for (const auto& [name, damage] : cases) {
        SCOPED_TRACE(name);
        test::TempFolder folder;
        const auto file = folder / "others.caf";
        writeChannelFile(file);
        ASSERT_TRUE(walk(file).chunk);
        damage(file);

        const auto found = walk(file);
        EXPECT_FALSE(found.chunk);
        EXPECT_EQ(found.problem, "it has no sound data");
        EXPECT_FALSE(RecognitionQueue::readBack(file, 0, 1));
        EXPECT_THROW(repairChannelFile(file), Error);
    }
}

}  // namespace
}  // namespace kessa
