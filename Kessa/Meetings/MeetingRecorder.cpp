#include "Kessa/Meetings/MeetingRecorder.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "Kessa/Meetings/AudioArchive.h"
#include "Kessa/Meetings/ReadingBudget.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/Log.h"
#include "KessaCore/Base/Unicode.h"
#include "KessaCore/Model/AppCatalog.h"
#include "KessaCore/TextRules/VocabularyBoost.h"

namespace kessa {

namespace {

constexpr const char* kNoAppID =
    "Kessa cannot tell which app the picked window belongs to, so it records no window.";
constexpr const char* kNoBrowserWindow = "Kessa cannot tell which browser window was picked. Pick it again.";
constexpr const char* kNoSoundServer =
    "This computer records the microphone and the window; recording the call's sound needs a PulseAudio or "
    "PipeWire sound server.";
constexpr const char* kRecordsEverything =
    "The call's sound is recorded from everything this computer plays, because the sound server cannot "
    "follow one app.";
constexpr const char* kNoSpeakerModel =
    "Meetings tell the other people apart once the speaker model is installed (Models library).";

std::string channelFileName(MeetingChannel channel) {
    return std::string(kMeetingChannelTexts.text(channel)) + ".caf";
}

// The thread of the files queue yields to everything else the computer does.
void lowerPriority() {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
}

}  // namespace

// The frame that waits on the session queue, at most one: a newer frame takes its place, and a
// frame that the reading budget holds back waits there until the budget allows.
struct MeetingRecorder::FrameWork {
    struct Waiting {
        WindowFrame frame;
        std::int64_t atMs = 0;
        std::string language;
        std::uint64_t generation = 0;
        bool deferred = false;
    };

    std::mutex mutex;
    std::optional<Waiting> waiting;
    std::uint64_t generation = 0;  // main thread: advanced by every gap handed to the queue
    ReadingBudget budget;          // session queue
    std::function<std::vector<ReadLine>(const FramePicture&, const std::string&)> readLines;
    std::function<void(const FramePicture&, const std::filesystem::path&)> writePicture;

    // The newer frame stands for both: its changed tiles are counted from the older one's predecessor.
    static void merge(Waiting& older, Waiting newer) {
        using Kind = WindowFrame::Kind;
        if (newer.frame.kind == Kind::idle && older.frame.kind == Kind::pixels) return;
        if (newer.frame.kind == Kind::pixels && older.frame.kind == Kind::pixels) {
            if (older.frame.changed && newer.frame.changed && older.frame.grid == newer.frame.grid)
                newer.frame.changed->insert(older.frame.changed->begin(), older.frame.changed->end());
            else
                newer.frame.changed.reset();
        }
        newer.deferred = older.deferred;
        older = std::move(newer);
    }
};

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

MeetingRecorder::MeetingRecorder(MeetingStore& store, std::shared_ptr<Transcriber> transcriber,
                                 SettingsSource settings, SpeakerModelsSource speakerModels,
                                 RecorderParts parts, QObject* parent)
    : AbstractMeetingRecorder(parent),
      store_(store),
      transcriber_(std::move(transcriber)),
      settings_(std::move(settings)),
      speakerModels_(std::move(speakerModels)),
      parts_(std::move(parts)),
      main_(std::make_shared<MainThread>(this)),
      time_(MeetingTime::hostNow()),
      transcriptions_(std::make_shared<CountingGroup>(main_)),
      waiting_(std::make_shared<FrameCount>()),
      frames_(std::make_shared<FrameWork>()),
      files_("kessa.meeting.files"),
      work_("kessa.meeting.session"),
      recognition_(std::make_unique<RecognitionQueue>(transcriber_, parts_.recognitionWorkers)) {
    frames_->readLines = parts_.readLines;
    frames_->writePicture = parts_.writePicture;
    files_.async(lowerPriority);
    watchTimer_.setSingleShot(true);
    connect(&watchTimer_, &QTimer::timeout, this, [this] { watchTap(); });
}

MeetingRecorder::~MeetingRecorder() {
    // Speaker finding and archiving that have not begun wait for the next launch, not for the quit.
    *closing_ = true;
    main_->detach();
    if (capture_) capture_->stop();
    capture_.reset();
    retired_.clear();
    if (mic_) mic_->stop();
    mic_.reset();
    if (tap_) tap_->stop();
    tap_.reset();
    recognition_.reset();
    work_.drain();
    writers_.clear();
}

std::int64_t MeetingRecorder::ms(double seconds) {
    return static_cast<std::int64_t>(std::llround(seconds * 1000.0));
}

std::optional<std::string> MeetingRecorder::name(const std::string& app) const {
    return parts_.nameOf ? parts_.nameOf(app) : std::nullopt;
}

// Picking and beginning.

void MeetingRecorder::start() {
    if (state().kind != State::Kind::idle) return;
    setState(State::picking());
    pickWindow();
}

void MeetingRecorder::pickWindow() {
    std::shared_ptr<RecorderCapture> capture = parts_.makeCapture();
    RecorderCapture* raw = capture.get();
    QPointer<MeetingRecorder> self(this);
    capture->onCancelled = [self] {
        if (self && self->state().kind == State::Kind::picking) {
            self->retireCapture();
            self->setState(State::idle());
        }
    };
    preparingTab_ = true;
    capture->onPicked = [self, raw](const std::optional<std::string>& app) {
        if (self) self->picked(app, raw);
    };
    capture->onFrame = [main = main_, waiting = waiting_, self](const WindowFrame& frame,
                                                                std::uint64_t host) {
        if (!waiting->enter(kFramesWaiting)) return;
        main->post([self, waiting, frame, host]() mutable {
            waiting->leave();
            if (self) self->handle(std::move(frame), host);
        });
    };
    capture->onStopped = [self, raw](const std::optional<std::string>& error) {
        if (self) self->windowStopped(error, raw);
    };
    capture_ = std::move(capture);
    capture_->pick();
}

void MeetingRecorder::retireCapture() {
    if (!capture_) return;
    capture_->stop();
    retired_.push_back(std::move(capture_));
    capture_.reset();
}

bool MeetingRecorder::showsWebPages(const std::string& app) const {
    if (MeetingDetector::app(app, parts_.callApps)) return false;
    if (auto info = AppCatalog::info(app); info && info->format == TextFormat::webPage) return true;
    return parts_.opensWebPages && parts_.opensWebPages(app);
}

void MeetingRecorder::picked(const std::optional<std::string>& app, RecorderCapture* capture) {
    if (capture_.get() != capture) {
        capture->stop();
        return;
    }
    if (state().kind != State::Kind::recording && state().kind != State::Kind::picking) {
        capture->stop();
        return;
    }
    if (!app || app->empty()) {
        refuse(kNoAppID, capture);
        return;
    }
    if (!showsWebPages(*app)) {
        browserTab_.reset();
        preparingTab_ = false;
        begin(*app, std::nullopt);
        return;
    }
    const auto window = capture->windowID();
    const auto pid = capture->pid();
    if (!window || !pid || !parts_.makeBrowserTab) {
        refuse(kNoBrowserWindow, capture);
        return;
    }
    std::shared_ptr<RecorderBrowserTab> tab = parts_.makeBrowserTab(*window, *app, *pid);
    preparing_ = tab;
    QPointer<MeetingRecorder> self(this);
    std::weak_ptr<RecorderBrowserTab> weak = tab;
    tab->prepare([self, weak, app = *app, capture](const std::optional<std::string>& refusal) {
        auto tab = weak.lock();
        if (self && tab) self->prepared(refusal, app, capture, tab);
    });
}

void MeetingRecorder::prepared(const std::optional<std::string>& refusal, const std::string& app,
                               RecorderCapture* capture, const std::shared_ptr<RecorderBrowserTab>& tab) {
    if (preparing_ == tab) preparing_.reset();
    if (capture_.get() != capture ||
        (state().kind != State::Kind::recording && state().kind != State::Kind::picking)) {
        if (capture_.get() == capture) capture->stop();
        return;
    }
    if (refusal) {
        refuse(*refusal, capture);
        return;
    }
    browserTab_ = tab;
    lastCheck_.reset();
    inOtherTab_ = false;
    preparingTab_ = false;
    QPointer<MeetingRecorder> self(this);
    tab->check([self, tab, app, capture](const std::optional<BrowserTab::Shown>& shown) {
        if (!self) return;
        if (self->capture_.get() != capture || self->browserTab_ != tab ||
            (self->state().kind != State::Kind::recording && self->state().kind != State::Kind::picking)) {
            if (self->capture_.get() == capture) capture->stop();
            return;
        }
        std::optional<std::string> title;
        if (shown && shown->service) title = shown->service;
        self->begin(app, title);
    });
}

void MeetingRecorder::refuse(const std::string& text, RecorderCapture* capture) {
    capture->stop();
    if (capture_.get() != capture) return;
    retireCapture();
    setProblem(text);
    if (state().kind == State::Kind::picking) setState(State::idle());
}

ChannelWriter::OnUtterance MeetingRecorder::receiver(MeetingChannel channel) {
    QPointer<MeetingRecorder> self(this);
    return [self, channel, group = transcriptions_, main = main_](const UtteranceCutter::Utterance& utterance,
                                                                  double start, double end) {
        group->enter();
        main->post([self, group, channel, utterance, start, end] {
            if (!self) {
                group->leave();
                return;
            }
            self->transcribe(utterance, start, end, channel);
        });
    };
}

void MeetingRecorder::begin(const std::string& app, const std::optional<std::string>& title) {
    if (state().kind == State::Kind::recording) {
        setWindowLost(false);
        return;
    }
    time_ = MeetingTime(MeetingTime::hostNow());
    const auto named = title ? title : name(app);
    std::shared_ptr<MeetingSession> session;
    try {
        session =
            std::make_shared<MeetingSession>(store_, app, named, std::chrono::system_clock::now(), kBatchMs);
        const auto audio = store_.folder(session->meeting()) / "audio";
        session_ = session;
        toldSoundFailure_ = false;
        QPointer<MeetingRecorder> self(this);
        auto failed = [self, main = main_, meeting = session->meeting()](const Error& error) {
            main->post([self, meeting, text = std::string(error.what())] {
                if (!self || !self->session_ || self->session_->meeting() != meeting ||
                    self->toldSoundFailure_)
                    return;
                self->toldSoundFailure_ = true;
                self->setProblem("The meeting's sound could not be saved: " + text);
                // Without its sound (a full disk) the meeting ends here, with what was saved so far.
                self->stop({});
            });
        };
        for (auto channel : {MeetingChannel::you, MeetingChannel::others})
            writers_[channel] = std::make_shared<ChannelWriter>(channel, audio / channelFileName(channel),
                                                                time_, receiver(channel), failed);
        auto mic = parts_.makeMic(*writers_[MeetingChannel::you], settings_().inputDeviceUID);
        watchMic(*mic);
        mic->start();
        mic_ = std::move(mic);
    } catch (const std::exception& error) {
        setProblem(std::string("The meeting could not start: ") + error.what());
        abandon(session);
        return;
    }
    tapAttempts_ = 0;
    tapPid_ = capture_ ? capture_->pid() : std::nullopt;
    tapProblem_.reset();
    followNewStreams(app);
    startTap(app);
    if (parts_.beginActivity) activity_ = parts_.beginActivity();
    setState(State::recording(session->meeting(), std::chrono::system_clock::now()));
    if (openMeeting) openMeeting(session->meeting());
}

void MeetingRecorder::abandon(const std::shared_ptr<MeetingSession>& session) {
    retireCapture();
    if (mic_) mic_->stop();
    mic_.reset();
    writers_.clear();
    session_.reset();
    if (session) {
        try {
            store_.deleteMeetings({session->meeting()});
        } catch (const std::exception& error) {
            log(std::string("An abandoned meeting could not be deleted: ") + error.what());
        }
    }
    setState(State::idle());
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

// Transcription.

void MeetingRecorder::transcribe(const UtteranceCutter::Utterance& utterance, double start, double end,
                                 MeetingChannel channel) {
    if (!session_) {
        transcriptions_->leave();
        return;
    }
    const std::int64_t fromMs = ms(start);
    const std::int64_t toMs = ms(end);
    const Settings settings = settings_();
    std::vector<std::string> terms =
        settings.listensForVocabulary ? settings.vocabulary : std::vector<std::string>{};

    RecognitionQueue::Utterance job;
    job.samples = utterance.samples;
    job.file = store_.audio(session_->meeting()) / channelFileName(channel);
    job.first = utterance.start;
    job.count = static_cast<std::int64_t>(utterance.samples.size());
    if (settings.meetingLanguage != "auto") job.language = settings.meetingLanguage;
    job.terms = terms;
    QPointer<MeetingRecorder> self(this);
    job.done = [self, group = transcriptions_, main = main_, session = session_, channel, fromMs, toMs,
                terms = std::move(terms), work = &work_](std::optional<Transcript> transcript) {
        if (!transcript) {
            group->leave();
            return;
        }
        const std::string text =
            unicode::trimmed(VocabularyBoost::apply(transcript->proposals, transcript->text, terms).text);
        if (text.empty()) {
            group->leave();
            return;
        }
        group->enter();
        work->async([self, group, main, session, channel, fromMs, toMs, text] {
            try {
                session->speech(channel, std::nullopt, fromMs, toMs, text);
            } catch (const std::exception& error) {
                log(std::string("A meeting utterance could not be stored: ") + error.what());
            }
            main->post([self] {
                if (self) self->bumpRevision();
            });
            group->leave();
        });
        group->leave();
    };
    recognition_->push(std::move(job));
}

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
