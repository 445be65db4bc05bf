// A real writable meeting store on a fresh data folder, the scripted recorder on it, frame pictures
// written as the frame reader writes them (HEIC, x265 at quality 60, preset "ultrafast"), and view
// models opened on read-only stores of their own.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Kessa/Meetings/MeetingViewModel.h"
#include "Kessa/Platform/FakeReducedMotion.h"
#include "KessaCore/Meetings/Store/MeetingStore.h"
#include "app/Meetings/ScriptedMeetingRecorder.h"
#include "support/TestSupport.h"

namespace kessa::test {

// Writes an RGBA picture as HEIC the way the frame reader does; false when the encoder fails.
bool writeHeic(const QImage& picture, const std::filesystem::path& file);
// A picture of one colour with a white band across its upper half, so a pixel sample tells pictures apart.
QImage testPicture(int width, int height, QColor color);

// Runs the event loop until `done` or the time is up; true when done.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000);
// Runs the event loop for a while.
void spin(int ms);

class MeetingWindowFixture : public ::testing::Test {
  protected:
    MeetingWindowFixture();

    KessaHome home() const { return KessaHome(temp.path()); }
    static MeetingStore::Date at(int year, unsigned month, unsigned day) {
        return std::chrono::sys_days(std::chrono::year(year) / month / day);
    }
    std::string meeting(std::optional<std::string> title = std::nullopt,
                        MeetingStore::Date started = at(2025, 3, 1) + std::chrono::hours(14));
    // A frame from `from` to `to` with its picture on disk (none when `color` is invalid).
    std::int64_t frame(const std::string& meeting, std::int64_t from, std::int64_t to, QColor color = Qt::blue,
                       int width = 64, int height = 40);
    // Lines seen on a frame from `from` to `to`.
    void seen(const std::string& meeting, std::int64_t frame, std::int64_t from, std::int64_t to,
              const std::vector<std::pair<std::string, LineBox>>& lines);
    // A view model on a read-only store of its own; the search may be wrapped.
    std::unique_ptr<MeetingViewModel> model(const std::string& meeting,
                                            std::function<MeetingViewModel::Search(MeetingViewModel::Search)> wrap = {});
    // Puts the recorder into recording this meeting, started `ago` before now.
    void record(const std::string& meeting, std::chrono::milliseconds ago);

    TempFolder temp;
    std::unique_ptr<MeetingStore> writable;
    std::unique_ptr<ScriptedMeetingRecorder> recorder;
    FakeReducedMotion motion;
    std::int64_t nextSpan = 0;
};

}  // namespace kessa::test
