// Tesseract on pictures we draw and on a captured window of ours; HEIC pictures written and read back.
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <sys/stat.h>

#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "Kessa/Meetings/FrameReader.h"
#include "Kessa/Platform/WindowSystem.h"
#include "platform/Meetings/DrawnText.h"
#include "platform/Meetings/FakeCallProcess.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

using test::draw;
using test::Drawn;

class Reading : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensureDesktopApplication();
        reader = makeTesseractFrameReader();
    }
    std::unique_ptr<FrameReader> reader;
};

TEST_F(Reading, DrawnLinesAreReadExactlyWithTheirBoxes) {
    const std::vector<Drawn> drawn{
        {"Quarterly planning review", QRect(40, 0, 700, 34)},  // at the very top
        {"Budget numbers are due on Friday", QRect(40, 300, 800, 40)},
        {"Send the slides to everyone", QRect(400, 700, 800, 40)},
    };
    const auto lines = reader->lines(draw(1600, 900, drawn), "auto");
    ASSERT_EQ(lines.size(), drawn.size());
    for (size_t i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE(drawn[i].text.toStdString());
        EXPECT_EQ(lines[i].text, drawn[i].text.toStdString());
        EXPECT_GT(lines[i].confidence, 0.8f);
        EXPECT_LE(lines[i].confidence, 1.0f);
        const QRect& box = drawn[i].box;
        EXPECT_GE(lines[i].box.x, box.x() / 1600.0 - 0.02);
        EXPECT_LE(lines[i].box.x + lines[i].box.width, (box.x() + box.width()) / 1600.0 + 0.02);
        EXPECT_GE(lines[i].box.y, box.y() / 900.0 - 0.02);
        EXPECT_LE(lines[i].box.y + lines[i].box.height, (box.y() + box.height()) / 900.0 + 0.02);
    }
    EXPECT_NEAR(lines[0].box.y, 0, 0.01);
}

TEST_F(Reading, SparseAndDensePagesAreReadLineByLine) {
    for (const auto& [count, pixels] : {std::pair{6, 28}, std::pair{40, 16}}) {
        SCOPED_TRACE(count);
        const std::vector<Drawn> drawn = test::notePage(count, pixels, 900);
        const auto lines = reader->lines(draw(1600, 900, drawn, pixels), "en");
        std::string all;
        for (const ReadLine& line : lines) all += line.text + "\n";
        ASSERT_EQ(lines.size(), drawn.size()) << all;
        for (size_t i = 0; i < drawn.size(); ++i) EXPECT_EQ(lines[i].text, drawn[i].text.toStdString());
    }
}

TEST_F(Reading, AWidePictureIsReadAndWrittenAtSixteenHundred) {
    // Drawn twice as large, so the text is 28 px again after the halving.
    const auto lines = reader->lines(
        draw(3200, 1800, {{"Maria shares the release plan", QRect(200, 800, 2000, 90)}}, 56), "en");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Maria shares the release plan");
    EXPECT_NEAR(lines[0].box.y + lines[0].box.height / 2, 845 / 1800.0, 0.02);

    test::TempFolder folder;
    for (const auto& [width, height] : {std::pair{3200, 1800}, std::pair{1600, 900}, std::pair{801, 333}}) {
        SCOPED_TRACE(width);
        const auto path = folder.path() / ("frame-" + std::to_string(width) + ".heic");
        reader->write(draw(width, height, {{"Picture", QRect(10, 10, 300, 40)}}), path);
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        heif_context* context = heif_context_alloc();
        ASSERT_EQ(heif_context_read_from_file(context, path.c_str(), nullptr).code, heif_error_Ok);
        heif_image_handle* handle = nullptr;
        ASSERT_EQ(heif_context_get_primary_image_handle(context, &handle).code, heif_error_Ok);
        EXPECT_EQ(heif_image_handle_get_width(handle), std::min(width, 1600));
        EXPECT_EQ(heif_image_handle_get_height(handle), width > 1600 ? height * 1600 / width : height);
        heif_image* image = nullptr;
        ASSERT_EQ(
            heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code,
            heif_error_Ok);
        int stride = 0;
        const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        EXPECT_GT(plane[(200 * stride) + 3 * 200], 230) << "white ground survives";
        heif_image_release(image);
        heif_image_handle_release(handle);
        heif_context_free(context);
    }
}

TEST_F(Reading, WritingIntoAMissingFolderLeavesNoFile) {
    test::TempFolder folder;
    const auto path = folder.path() / "missing" / "frame.heic";
    reader->write(draw(200, 100, {}), path);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
    // A malformed picture writes nothing either.
    reader->write(FramePicture{200, 100, {}}, folder.path() / "short.heic");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "short.heic"));
    EXPECT_TRUE(reader->lines(FramePicture{200, 100, {}}, "auto").empty());
}

TEST_F(Reading, TheInstalledModelsIncludeEnglish) {
    const auto& languages = FrameReader::languages();
    EXPECT_NE(std::find(languages.begin(), languages.end(), "en"), languages.end());
}

TEST_F(Reading, TheCallWindowsCapturedLinesAreReadExactly) {
    test::FakeCallProcess call(600000);
    QTest::qWait(300);
    const auto windows = makeX11WindowSystem({}, 0.25);
    std::mutex mutex;
    std::optional<FramePicture> grabbed;
    WindowStream::Events events;
    events.onPixels = [&](std::span<const std::uint8_t> bgra, int width, int height, size_t bytesPerRow,
                          std::uint64_t) {
        std::lock_guard lock(mutex);
        if (grabbed) return;
        auto cut = WindowCapture::cut(bgra, width, height, bytesPerRow,
                                      WindowRect{0, 0, double(width), double(height)}, 1, {});
        if (cut) grabbed = FramePicture{cut->width, cut->height, std::move(cut->bytes)};
    };
    auto stream = windows->stream(call.window(), events);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard lock(mutex);
            return grabbed.has_value();
        },
        5000));
    stream->stop();
    const auto expected = call.lines();
    const auto lines = reader->lines(*grabbed, "auto");
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(expected[i].text.toStdString());
        EXPECT_EQ(lines[i].text, expected[i].text.toStdString());
        const QRect& box = expected[i].box;
        const double w = grabbed->width, h = grabbed->height;
        EXPECT_GE(lines[i].box.x, box.x() / w - 0.02);
        EXPECT_LE(lines[i].box.x + lines[i].box.width, (box.x() + box.width()) / w + 0.02);
        EXPECT_GE(lines[i].box.y, box.y() / h - 0.02);
        EXPECT_LE(lines[i].box.y + lines[i].box.height, (box.y() + box.height()) / h + 0.02);
    }
}

}  // namespace
}  // namespace kessa
