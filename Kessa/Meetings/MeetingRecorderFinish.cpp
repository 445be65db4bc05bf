// The end of a meeting recording: the stop, finding the speakers and archiving the audio, the
// recovery of recordings an earlier run left open, retention and deletion.
#include "Kessa/Meetings/MeetingRecorder.h"

#include <algorithm>

#include "Kessa/Meetings/AudioArchive.h"
#include "Kessa/Meetings/MeetingRecorderWork.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/Log.h"

namespace kessa {

namespace {

constexpr const char* kNoSpeakerModel =
    "Meetings tell the other people apart once the speaker model is installed (Models library).";

}  // namespace

// Stop and finish.

void MeetingRecorder::stop(std::function<void()> then) {
    if (then) whenFinished_.push_back(std::move(then));
    if (state().kind == State::Kind::recording && session_) {
        const std::string meeting = session_->meeting();
        setState(State::finishing());
        setWindowLost(false);
        retireCapture();
        dropHeldFrame();
        if (mic_) mic_->stop();
        mic_.reset();
        watchTimer_.stop();
        soundBack_.cancel();
        streamWatch_.reset();
        if (tap_) tap_->stop();
        tap_.reset();
        if (tapProblem_ && problem() == tapProblem_) setProblem(std::nullopt);
        tapProblem_.reset();
        auto writersDone = std::make_shared<CountingGroup>(main_);
        for (auto& [channel, writer] : writers_) {
            writersDone->enter();
            writer->finish([writersDone] { writersDone->leave(); });
        }
        const std::int64_t endMs = std::max<std::int64_t>(0, ms(time_.now()));
        QPointer<MeetingRecorder> self(this);
        writersDone->notify([self, endMs, meeting] {
            if (!self) return;
            self->transcriptions_->notify([self, endMs, meeting] {
                if (!self) return;
                self->work_.async([session = self->session_, main = self->main_, self, endMs, meeting] {
                    try {
                        session->finish(endMs);
                    } catch (const std::exception& error) {
                        log(std::string("A meeting could not be finished: ") + error.what());
                    }
                    main->post([self, meeting] {
                        if (self) self->stopped(meeting);
                    });
                });
            });
        });
    } else if (state().kind != State::Kind::finishing) {
        runWhenFinished();
    }
}

void MeetingRecorder::stopped(const std::string& meeting) {
    activity_.reset();
    session_.reset();
    writers_.clear();
    retired_.clear();
    browserTab_.reset();
    preparing_.reset();
    checking_.reset();
    setState(State::idle());
    bumpRevision();
    finish({meeting});
    runWhenFinished();
}

void MeetingRecorder::runWhenFinished() {
    auto taken = std::move(whenFinished_);
    whenFinished_.clear();
    for (auto& then : taken) then();
}

void MeetingRecorder::finish(const std::vector<std::string>& meetings) {
    const auto models = speakerModels_ ? speakerModels_() : std::nullopt;
    QPointer<MeetingRecorder> self(this);
    for (const auto& meeting : meetings) {
        files_.async([self, main = main_, store = &store_, find = parts_.findSpeakers, meeting, models,
                      closing = closing_] {
            if (*closing) return;  // the next launch finishes it
            auto outcome = MeetingSpeakers::Outcome::noModel();
            if (find) outcome = find(meeting, *store, models);
            try {
                store->setState(MeetingState::done, meeting);
            } catch (const std::exception& error) {
                log(std::string("A meeting could not be marked done: ") + error.what());
            }
            AudioArchive::compress(store->audio(meeting));
            main->post([self, meeting, outcome] {
                if (self) self->finished(meeting, outcome);
            });
        });
    }
    tidyAudio({});
}

void MeetingRecorder::finished(const std::string& meeting, const MeetingSpeakers::Outcome& outcome) {
    (void)meeting;
    bumpRevision();
    switch (outcome.kind) {
        case MeetingSpeakers::Outcome::Kind::failed:
            setProblem("Who spoke in the meeting could not be found: " + outcome.reason);
            break;
        case MeetingSpeakers::Outcome::Kind::found:
        case MeetingSpeakers::Outcome::Kind::silent:
            break;
        case MeetingSpeakers::Outcome::Kind::noModel:
        case MeetingSpeakers::Outcome::Kind::unsupported:
            if (toldWhyNoSpeakers_) break;
            toldWhyNoSpeakers_ = true;
            setProblem(kNoSpeakerModel);
            break;
    }
}

void MeetingRecorder::tidyAudio(const std::vector<std::string>& meetings) {
    const RetentionPeriod period = settings_().keepMeetingAudioFor;
    files_.async([store = &store_, period, meetings, closing = closing_] {
        if (*closing) return;
        try {
            store->dropAudio(period, std::chrono::system_clock::now());
        } catch (const std::exception& error) {
            log(std::string("Old meeting sound could not be removed: ") + error.what());
        }
        for (const auto& meeting : meetings) AudioArchive::compress(store->audio(meeting));
    });
}

void MeetingRecorder::applyRetention() {
    tidyAudio({});
}

void MeetingRecorder::recover() {
    std::vector<std::string> crashed;
    try {
        crashed = store_.recover();
    } catch (const std::exception& error) {
        setProblem(std::string("Meetings could not be checked at launch: ") + error.what());
        return;
    }
    auto readAll = [this] {
        try {
            return store_.meetings();
        } catch (const std::exception& error) {
            log(std::string("Meetings could not be read at launch: ") + error.what());
            return std::vector<MeetingRow>{};
        }
    };
    std::vector<MeetingRow> processing;
    for (auto& row : readAll())
        if (row.state == MeetingState::processing) processing.push_back(std::move(row));
    std::vector<std::string> ids;
    for (const auto& row : processing) {
        ids.push_back(row.id);
        // A crash leaves the channel files' headers behind their sound: make them count every frame
        // that reached the disk before anything measures, reads or archives them.
        std::int64_t soundMs = 0;
        for (auto channel : {MeetingChannel::you, MeetingChannel::others}) {
            const auto file = store_.audio(row.id) / channelFileName(channel);
            if (!std::filesystem::exists(file)) continue;
            try {
                const std::int64_t frames = repairChannelFile(file);
                soundMs = std::max(soundMs, frames * 1000 / 16000);
            } catch (const std::exception& error) {
                log(std::string("A meeting's channel file could not be repaired: ") + error.what());
            }
        }
        if (std::find(crashed.begin(), crashed.end(), row.id) == crashed.end()) continue;
        try {
            store_.setState(MeetingState::processing, row.id, std::max(row.durationMs.value_or(0), soundMs));
        } catch (const std::exception& error) {
            log(std::string("A recovered meeting's duration could not be stored: ") + error.what());
        }
    }
    finish(ids);
    std::vector<std::string> done;
    for (const auto& row : readAll())
        if (row.state == MeetingState::done) done.push_back(row.id);
    tidyAudio(done);
}

// Edits.

void MeetingRecorder::deleteMeeting(const std::string& meeting, DeleteDone then) {
    QPointer<MeetingRecorder> self(this);
    if (session_ && session_->meeting() == meeting) {
        main_->post([then = std::move(then)] {
            if (then) then(std::string(kStillRecording));
        });
        return;
    }
    files_.async([store = &store_, main = main_, meeting, then = std::move(then)] {
        std::optional<std::string> failure;
        try {
            store->deleteMeetings({meeting});
        } catch (const std::exception& error) {
            failure = error.what();
        }
        main->post([then, failure] {
            if (then) then(failure);
        });
    });
}

}  // namespace kessa
