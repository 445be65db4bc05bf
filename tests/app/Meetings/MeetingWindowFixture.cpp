#include "app/Meetings/MeetingWindowFixture.h"

#include <libheif/heif.h>

#include <QPainter>
#include <cstring>

namespace kessa::test {

bool writeHeic(const QImage& picture, const std::filesystem::path& file) {
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    bool written = false;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok &&
        heif_image_create(rgba.width(), rgba.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGBA, &image)
                .code == heif_error_Ok &&
        heif_image_add_plane(image, heif_channel_interleaved, rgba.width(), rgba.height(), 8).code ==
            heif_error_Ok) {
        int stride = 0;
        uint8_t* pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < rgba.height(); ++y) {
            std::memcpy(pixels + static_cast<size_t>(y) * stride, rgba.constScanLine(y),
                        static_cast<size_t>(rgba.width()) * 4);
        }
        heif_encoder_set_lossy_quality(encoder, 60);
        heif_encoder_set_parameter(encoder, "preset", "ultrafast");
        written = heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok &&
                  heif_context_write_to_file(context, file.c_str()).code == heif_error_Ok;
    }
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(context);
    return written;
}

QImage testPicture(int width, int height, QColor color) {
    QImage picture(width, height, QImage::Format_RGBA8888);
    picture.fill(color);
    QPainter painter(&picture);
    painter.fillRect(0, 0, width, height / 4, Qt::white);
    return picture;
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void spin(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

MeetingWindowFixture::MeetingWindowFixture()
    : writable(std::make_unique<MeetingStore>(home(), false, true)),
      recorder(std::make_unique<ScriptedMeetingRecorder>(*writable)) {}

std::string MeetingWindowFixture::meeting(std::optional<std::string> title, MeetingStore::Date started) {
    return writable->createMeeting("us.zoom.xos", title, started);
}

std::int64_t MeetingWindowFixture::frame(const std::string& meeting, std::int64_t from, std::int64_t to,
                                         QColor color, int width, int height) {
    const auto id = writable->openFrame(from, width, height, meeting);
    writable->extend({}, id, to);
    if (color.isValid()) {
        writable->folder(meeting);
        EXPECT_TRUE(writeHeic(testPicture(width, height, color), writable->picture(id, meeting)));
    }
    return id;
}

void MeetingWindowFixture::seen(const std::string& meeting, std::int64_t frame, std::int64_t from, std::int64_t to,
                                const std::vector<std::pair<std::string, LineBox>>& lines) {
    SpanTable spans;
    std::vector<LineEvent> events;
    std::vector<std::int64_t> numbers;
    for (const auto& [text, box] : lines) {
        numbers.push_back(nextSpan);
        events.push_back(LineEvent::opened(nextSpan++, text, text, from, box));
    }
    writable->apply(events, frame, meeting, spans);
    std::vector<LineEvent> ended;
    for (auto number : numbers) ended.push_back(LineEvent::ended(number, to));
    writable->apply(ended, frame, meeting, spans);
}

std::unique_ptr<MeetingViewModel> MeetingWindowFixture::model(
    const std::string& meeting, std::function<MeetingViewModel::Search(MeetingViewModel::Search)> wrap) {
    auto search = MeetingViewModel::storeSearch(home(), meeting);
    if (wrap) search = wrap(std::move(search));
    return std::make_unique<MeetingViewModel>(meeting, std::make_unique<MeetingStore>(home(), true, true), *recorder,
                                              std::move(search));
}

void MeetingWindowFixture::record(const std::string& meeting, std::chrono::milliseconds ago) {
    recorder->setState(AbstractMeetingRecorder::State::recording(meeting, std::chrono::system_clock::now() - ago));
}

}  // namespace kessa::test
