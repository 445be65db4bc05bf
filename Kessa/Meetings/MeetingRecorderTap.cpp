// The meeting recorder's tap of the call's sound: the streams of the call's app, found again when
// the app opens a new one, and the warnings when the sound server cannot follow it.
#include "Kessa/Meetings/MeetingRecorder.h"

namespace kessa {

namespace {

constexpr const char* kNoSoundServer =
    "This computer records the microphone and the window; recording the call's sound needs a PulseAudio or "
    "PipeWire sound server.";
constexpr const char* kRecordsEverything =
    "The call's sound is recorded from everything this computer plays, because the sound server cannot "
    "follow one app.";

}  // namespace

// Call-sound tapping.

void MeetingRecorder::startTap(const std::string& app) {
    if (state().kind != State::Kind::recording && state().kind != State::Kind::picking) return;
    if (tap_ || !writers_.contains(MeetingChannel::others)) return;
    if (parts_.soundServerReachable && !parts_.soundServerReachable()) {
        // Gone in the middle of the meeting: the search goes on once it is back.
        if (state().kind == State::Kind::recording) return awaitSound(app);
        tapProblem(kNoSoundServer);
        return;
    }
    const auto streams = parts_.streamsOf ? parts_.streamsOf(app, tapPid_) : std::set<std::uint32_t>{};
    if (!streams.empty()) {
        tapStreams(streams, app);
        return;
    }
    if (++tapAttempts_ >= kTapSearches) {
        const auto shown = name(app);
        tapProblem("The call's sound is not recorded: " + shown.value_or(app) + " played nothing for a minute. " +
                   "Your microphone and the window still are.");
        return;
    }
    QTimer::singleShot(parts_.tapRetryMs, this, [this, app] {
        if (state().kind == State::Kind::recording) startTap(app);
    });
}

void MeetingRecorder::tapStreams(const std::set<std::uint32_t>& streams, const std::string& app) {
    if (tap_) tap_->stop();
    tap_.reset();
    watchTimer_.stop();
    auto tap = parts_.makeTap();
    QPointer<MeetingRecorder> self(this);
    RecorderTap* raw = tap.get();
    tap->onEnded = [self, main = main_, raw] {
        main->post([self, raw] {
            if (self && self->tap_.get() == raw) self->tapEnded();
        });
    };
    try {
        tap->start(std::vector<std::uint32_t>(streams.begin(), streams.end()),
                   *writers_.at(MeetingChannel::others));
    } catch (const std::exception& error) {
        tap->stop();
        streamWatch_.reset();  // nothing is tried again during this recording
        tapProblem(error.what());
        return;
    }
    // A stream that came after the search gave up is recorded after all.
    if (tapProblem_ && problem() == tapProblem_ && tapAttempts_ >= kTapSearches) {
        setProblem(std::nullopt);
        tapProblem_.reset();
    }
    if (tap->recordsEverything() && !toldRecordsEverything_) {
        toldRecordsEverything_ = true;
        tapProblem(kRecordsEverything);
    }
    tap_ = std::move(tap);
    watch_ = TapWatch{raw, streams, app};
    watchTimer_.start(parts_.tapWatchMs);
}

void MeetingRecorder::watchTap() {
    if (state().kind != State::Kind::recording || !tap_ || tap_.get() != watch_.tap) return;
    const auto now = parts_.streamsOf ? parts_.streamsOf(watch_.app, tapPid_) : std::set<std::uint32_t>{};
    if (std::includes(watch_.streams.begin(), watch_.streams.end(), now.begin(), now.end())) {
        watchTimer_.start(parts_.tapWatchMs);
        return;
    }
    tapStreams(now, watch_.app);
}

void MeetingRecorder::streamAdded(const std::string& app) {
    if (state().kind != State::Kind::recording || !streamWatch_) return;
    if (tap_) {
        watchTap();
        return;
    }
    // Still searching, or given up: the new stream may be the call's first.
    const auto streams = parts_.streamsOf ? parts_.streamsOf(app, tapPid_) : std::set<std::uint32_t>{};
    if (!streams.empty()) tapStreams(streams, app);
}

void MeetingRecorder::tapProblem(const std::string& text) {
    tapProblem_ = text;
    setProblem(text);
}

}  // namespace kessa
