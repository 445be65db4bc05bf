#include "Kessa/Meetings/AbstractMeetingRecorder.h"

#include <exception>

#include "KessaCore/Meetings/Store/MeetingStore.h"

namespace kessa {

void AbstractMeetingRecorder::setProblem(std::optional<std::string> problem) {
    if (problem == problem_) return;
    problem_ = std::move(problem);
    emit problemChanged();
}

void AbstractMeetingRecorder::setState(State state) {
    if (state == state_) return;
    state_ = std::move(state);
    emit stateChanged();
}

void AbstractMeetingRecorder::setWindowLost(bool lost) {
    if (lost == windowLost_) return;
    windowLost_ = lost;
    emit windowLostChanged();
}

void AbstractMeetingRecorder::bumpRevision() {
    ++revision_;
    emit revisionChanged();
}

void AbstractMeetingRecorder::rename(const std::string& meeting, const std::string& title) {
    try {
        store().rename(meeting, title);
    } catch (const std::exception& error) {
        setProblem("The meeting could not be renamed: " + std::string(error.what()));
        return;
    }
    bumpRevision();
}

void AbstractMeetingRecorder::renameSpeaker(std::int64_t index, const std::string& name,
                                            const std::string& meeting) {
    try {
        store().nameSpeaker(index, name, meeting);
    } catch (const std::exception& error) {
        setProblem("The speaker could not be renamed: " + std::string(error.what()));
        return;
    }
    bumpRevision();
}

}  // namespace kessa
