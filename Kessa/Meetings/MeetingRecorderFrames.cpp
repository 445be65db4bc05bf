// The meeting recorder's frames: each one handed from the capture to the session queue, the gate,
// reading and the picture, the gaps when the window is lost, and the checks of a browser's tab.
#include "Kessa/Meetings/MeetingRecorder.h"

#include <algorithm>

#include "Kessa/Meetings/MeetingRecorderWork.h"

namespace kessa {

bool FrameCount::enter(int limit) {
    std::lock_guard lock(lock_);
    if (count_ >= limit) return false;
    ++count_;
    return true;
}

void FrameCount::leave() {
    std::lock_guard lock(lock_);
    --count_;
}

int FrameCount::count() const {
    std::lock_guard lock(lock_);
    return count_;
}

// Frames, window loss and tab checks.

void MeetingRecorder::handle(WindowFrame frame, std::uint64_t host) {
    if (!session_ || state().kind != State::Kind::recording) return;
    const std::int64_t atMs = std::max<std::int64_t>(0, ms(time_.seconds(host)));
    if (frame.kind == WindowFrame::Kind::suspended) {
        gap(GapReason::minimized, atMs, true);
        return;
    }
    if (preparingTab_) return;
    if (!browserTab_) {
        offerFrame(std::move(frame), atMs, settings_().meetingLanguage);
        return;
    }
    if (checking_ == browserTab_) return;
    // The tab's tree is read off the main thread; the frame waits for the answer.
    checking_ = browserTab_;
    const std::uint64_t checkedAt = MeetingTime::hostNow();
    auto held = std::make_shared<WindowFrame>(std::move(frame));
    QPointer<MeetingRecorder> self(this);
    browserTab_->check([self, tab = browserTab_, held, host, atMs,
                        checkedAt](const std::optional<BrowserTab::Shown>& shown) {
        if (!self) return;
        if (self->checking_ == tab) self->checking_.reset();
        if (self->browserTab_ != tab || !self->session_ || self->state().kind != State::Kind::recording) return;
        if (self->tabShowsMeeting(shown, host, atMs, checkedAt))
            self->offerFrame(std::move(*held), atMs, self->settings_().meetingLanguage);
    });
}

bool MeetingRecorder::tabShowsMeeting(const std::optional<BrowserTab::Shown>& shown, std::uint64_t host,
                                      std::int64_t atMs, std::uint64_t checkedAt) {
    const std::uint64_t now = checkedAt;
    if (shown && capture_) capture_->setPageArea(shown->page);
    if (shown && shown->service) {
        inOtherTab_ = false;
        const bool armed = lastCheck_ && lastCheck_->meeting && host >= lastCheck_->host;
        lastCheck_ = Check{now, true};
        if (!armed) return false;
        const double late = now >= host ? static_cast<double>(now - host) * MeetingTime::timebase() : 0.0;
        return late <= kCheckWithinSeconds;
    }
    if (!inOtherTab_) {
        inOtherTab_ = true;
        gap(GapReason::otherTab, atMs, false);
    }
    lastCheck_ = Check{now, false};
    return false;
}

void MeetingRecorder::gap(GapReason reason, std::int64_t atMs, bool reportError) {
    {
        // A frame held back for the budget would otherwise be stored after the gap that followed it.
        std::lock_guard lock(frames_->mutex);
        ++frames_->generation;
        if (frames_->waiting && frames_->waiting->deferred) frames_->waiting.reset();
    }
    QPointer<MeetingRecorder> self(this);
    work_.async([session = session_, reason, atMs, reportError, main = main_, self] {
        try {
            session->windowGone(reason, atMs);
        } catch (const std::exception& error) {
            if (!reportError) return;
            main->post([self, text = std::string(error.what())] {
                // Once the sound failed, the disk is the one problem to tell.
                if (self && !self->toldSoundFailure_) self->setProblem("A frame could not be saved: " + text);
            });
        }
    });
}

void MeetingRecorder::offerFrame(WindowFrame frame, std::int64_t atMs, const std::string& language) {
    FrameWork::Waiting waiting{std::move(frame), atMs, language, 0, false};
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(frames_->mutex);
        generation = waiting.generation = frames_->generation;
        if (frames_->waiting && frames_->waiting->generation == generation) {
            FrameWork::merge(*frames_->waiting, std::move(waiting));
            return;
        }
        frames_->waiting = std::move(waiting);
    }
    work_.async(frameJob(generation));
}

void MeetingRecorder::requeueFrame(std::uint64_t generation, int delayMs) {
    QTimer::singleShot(delayMs, this, [this, generation] {
        if (!session_ || state().kind != State::Kind::recording) return;
        work_.async(frameJob(generation));
    });
}

// The step that takes up the waiting frame on the session queue: the gate, then reading and the
// picture when the gate asks for them.
std::function<void()> MeetingRecorder::frameJob(std::uint64_t generation) {
    QPointer<MeetingRecorder> self(this);
    return [frames = frames_, session = session_, main = main_, self, generation] {
        FrameWork::Waiting taken;
        {
            std::lock_guard lock(frames->mutex);
            if (!frames->waiting || frames->waiting->generation != generation) return;
            taken = std::move(*frames->waiting);
            frames->waiting.reset();
        }
        try {
            if (taken.frame.kind == WindowFrame::Kind::idle) {
                session->frame(TileSet{}, taken.atMs);
                return;
            }
            if (const auto wait = frames->budget.wait(ReadingBudget::Clock::now()); wait.count() > 0) {
                {
                    std::lock_guard lock(frames->mutex);
                    taken.deferred = true;
                    if (frames->waiting) {
                        if (frames->waiting->generation != generation) return;
                        FrameWork::merge(taken, std::move(*frames->waiting));
                    }
                    frames->waiting = std::move(taken);
                }
                const int delay = static_cast<int>(std::ceil(wait.count() * 1000));
                main->post([self, generation, delay] {
                    if (self) self->requeueFrame(generation, delay);
                });
                return;
            }
            if (!session->frame(taken.frame.changed, taken.atMs)) return;
            const auto cpu = threadCPUTime();
            const auto picture = taken.frame.picture ? taken.frame.picture() : std::nullopt;
            if (!picture) return;
            const auto lines =
                frames->readLines ? frames->readLines(*picture, taken.language) : std::vector<ReadLine>{};
            const auto reading = session->reading(lines, taken.frame.grid, taken.atMs);
            if (reading.picture && frames->writePicture) frames->writePicture(*picture, *reading.picture);
            frames->budget.spent(threadCPUTime() - cpu, ReadingBudget::Clock::now());
            main->post([self] {
                if (self) self->bumpRevision();
            });
        } catch (const std::exception& error) {
            main->post([self, text = std::string(error.what())] {
                // Once the sound failed, the disk is the one problem to tell.
                if (self && !self->toldSoundFailure_) self->setProblem("A frame could not be saved: " + text);
            });
        }
    };
}

// At the stop: a frame handed to the session queue is still stored, one the budget holds back is not.
void MeetingRecorder::dropHeldFrame() {
    std::lock_guard lock(frames_->mutex);
    if (frames_->waiting && frames_->waiting->deferred) frames_->waiting.reset();
}

void MeetingRecorder::windowStopped(const std::optional<std::string>& error, RecorderCapture* capture) {
    if (capture_.get() != capture) return;
    if (state().kind == State::Kind::recording && session_) {
        gap(GapReason::notFound, std::max<std::int64_t>(0, ms(time_.now())), false);
        setWindowLost(true);
    } else if (state().kind == State::Kind::picking) {
        retireCapture();
        setState(State::idle());
        if (error) setProblem(*error);
    }
}

void MeetingRecorder::pickAgain() {
    if (state().kind != State::Kind::recording) return;
    retireCapture();
    pickWindow();
}

}  // namespace kessa
