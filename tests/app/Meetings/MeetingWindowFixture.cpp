#include "app/Meetings/MeetingWindowFixture.h"

#include <QPainter>

namespace kessa::test {

QImage testPicture(int width, int height, QColor color) {
    QImage picture(width, height, QImage::Format_RGBA8888);
    picture.fill(color);
    QPainter painter(&picture);
    painter.fillRect(0, 0, width, height / 4, Qt::white);
    return picture;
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

void MeetingWindowFixture::seen(const std::string& meeting, std::int64_t frame, std::int64_t from,
                                std::int64_t to, const std::vector<std::pair<std::string, LineBox>>& lines) {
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
    return std::make_unique<MeetingViewModel>(meeting, std::make_unique<MeetingStore>(home(), true, true),
                                              *recorder, std::move(search));
}

void MeetingWindowFixture::record(const std::string& meeting, std::chrono::milliseconds ago) {
    recorder->setState(
        AbstractMeetingRecorder::State::recording(meeting, std::chrono::system_clock::now() - ago));
}

}  // namespace kessa::test
