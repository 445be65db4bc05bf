// The meeting recorder while the sound server goes away and comes back: the microphone channel finds
// the server again by itself; the call tap is looked for again here, with the server's news of new
// streams, which ended with the old server.
#include <QPointer>

#include "Kessa/Meetings/MeetingRecorder.h"

namespace kessa {

void MeetingRecorder::watchMic(RecorderMic& mic) {
    QPointer<MeetingRecorder> self(this);
    mic.onFailure = [self, main = main_](const std::string& error) {
        main->post([self, error] {
            if (!self) return;
            self->micProblem_ = "The microphone stopped: " + error;
            self->setProblem(self->micProblem_);
        });
    };
    mic.onResumed = [self, main = main_] {
        main->post([self] {
            if (!self) return;
            if (self->micProblem_ && self->problem() == self->micProblem_) self->setProblem(std::nullopt);
            self->micProblem_.reset();
        });
    };
}

void MeetingRecorder::followNewStreams(const std::string& app) {
    if (!parts_.watchStreams || !writers_.contains(MeetingChannel::others)) return;
    // A call that replaces its stream is tapped anew at once, not at the next look.
    QPointer<MeetingRecorder> self(this);
    streamWatch_.reset();
    streamWatch_ = parts_.watchStreams([self, main = main_, app] {
        main->post([self, app] {
            if (self) self->streamAdded(app);
        });
    });
}

void MeetingRecorder::tapEnded() {
    const std::string app = watch_.app;
    watchTap();
    if (parts_.soundServerReachable && !parts_.soundServerReachable()) awaitSound(app);
}

void MeetingRecorder::awaitSound(const std::string& app) {
    if (state().kind != State::Kind::recording) return;
    soundBack_.await([this, app] { soundReturned(app); });
}

void MeetingRecorder::soundReturned(const std::string& app) {
    if (state().kind != State::Kind::recording) return;
    // A failed tap start gave up the watch for this recording; it stays given up.
    if (streamWatch_) followNewStreams(app);
    if (!tap_) return startTap(app);
    // The new server numbers its streams afresh, so a stream under an old number is a new one too.
    watch_.streams.clear();
    watchTap();
}

}  // namespace kessa
