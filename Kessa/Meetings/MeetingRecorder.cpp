#include "Kessa/Meetings/MeetingRecorder.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "Kessa/Meetings/AudioArchive.h"
#include "Kessa/Meetings/MeetingRecorderWork.h"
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

// The thread of the files queue yields to everything else the computer does.
void lowerPriority() {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
}

}  // namespace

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

}  // namespace kessa
