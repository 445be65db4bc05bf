#include "app/Meetings/ScriptedMeetingRecorder.h"

#include <QPointer>
#include <QTimer>
#include <chrono>
#include <exception>

namespace kessa::test {

ScriptedMeetingRecorder::ScriptedMeetingRecorder(MeetingStore& store, QObject* parent)
    : AbstractMeetingRecorder(parent), store_(store) {}

void ScriptedMeetingRecorder::start() {
    ++starts;
    if (state().kind == State::Kind::idle) setState(State::picking());
}

void ScriptedMeetingRecorder::stop(std::function<void()> then) {
    ++stops;
    if (then) whenFinished_.push_back(std::move(then));
    if (state().kind == State::Kind::recording) {
        setState(State::finishing());
        setWindowLost(false);
    } else if (state().kind != State::Kind::finishing) {
        runWhenFinished();
    }
}

void ScriptedMeetingRecorder::finishStop() {
    setState(State::idle());
    bumpRevision();
    runWhenFinished();
}

void ScriptedMeetingRecorder::runWhenFinished() {
    auto taken = std::move(whenFinished_);
    whenFinished_.clear();
    for (auto& completion : taken) completion();
}

void ScriptedMeetingRecorder::pickAgain() {
    ++picksAgain;
}

void ScriptedMeetingRecorder::deleteMeeting(const std::string& meeting, DeleteDone then) {
    std::optional<std::string> error;
    try {
        store_.deleteMeetings({meeting});
        deleted.push_back(meeting);
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    QTimer::singleShot(0, this, [then = std::move(then), error] {
        if (then) then(error);
    });
}

void ScriptedMeetingRecorder::applyRetention() {
    ++retentionRuns;
    try {
        store_.dropAudio(retention, std::chrono::system_clock::now());
    } catch (const std::exception&) {
        // Retention errors are not reported.
    }
}

std::optional<std::string> ScriptedMeetingRecorder::name(const std::string& app) const {
    auto found = appNames.find(app);
    if (found == appNames.end()) return std::nullopt;
    return found->second;
}

}  // namespace kessa::test
