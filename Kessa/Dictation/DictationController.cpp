#include "Kessa/Dictation/DictationController.h"

#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <fstream>
#include <iterator>

#include "Kessa/Dictation/BrowserURL.h"
#include "Kessa/Dictation/ClipboardWatcher.h"
#include "KessaCore/Audio/WAV.h"
#include "KessaCore/Base/Log.h"
#include "KessaCore/Base/SystemError.h"
#include "KessaCore/Model/ModeStore.h"
#include "KessaCore/Model/RewriteModel.h"
#include "KessaCore/Pipeline/DictationPipeline.h"
#include "KessaCore/Pipeline/TaskThreads.h"

namespace kessa {
namespace {

using Phase = RecorderState::Phase;
using Kind = RecorderState::Phase::Kind;
using Status = StatusDot::Status;

std::optional<std::string_view> viewOf(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

std::string nameOf(const std::optional<Mode>& mode) {
    return mode ? mode->name : std::string();
}

std::string iconOf(const std::optional<Mode>& mode) {
    return mode && !mode->iconName.empty() ? mode->iconName : std::string("waveform");
}

std::vector<std::string> labels(const std::optional<Trigger>& trigger, const KeyCharacter& characters) {
    return trigger ? trigger->keys(characters) : std::vector<std::string>{};
}

std::vector<std::optional<Trigger>> modeShortcuts(const std::vector<Mode>& modes) {
    std::vector<std::optional<Trigger>> triggers;
    triggers.reserve(modes.size());
    for (const auto& mode : modes) triggers.push_back(mode.shortcut);
    return triggers;
}

// Work on a thread of its own; a thread that cannot start is logged and the work dropped.
void inBackground(std::function<void()> work) {
    try {
        TaskThreads::start(std::make_shared<std::stop_source>(), std::move(work));
    } catch (const std::exception& failure) {
        log(std::string("Kessa could not start a dictation task: ") + failure.what());
    }
}

std::optional<std::vector<float>> readAudio(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    auto decoded = WAV::decode(bytes);
    if (!decoded) return std::nullopt;
    return std::move(decoded->samples);
}

}  // namespace

DictationController::DictationController(KessaModel& model, Engines& engines, Services services,
                                         QObject* parent)
    : QObject(parent),
      model_(model),
      engines_(engines),
      services_(std::move(services)),
      mic_(std::move(services_.capture)),
      sounds_(services_.makeSound),
      hotkeys_(services_.globalKeys),
      output_(services_.outputSink, OutputVolume::recordFile(model.home())),
      recordingStarted_(services_.clock.now()) {
    // A run that ended while the output was muted left its record behind.
    output_.restoreLeftover();
    services_.clipboardWatcher.start();

    const auto characters = services_.layout.characters();
    state_.setStyle(settings().recorderStyle);
    state_.setStopKeys(stopKeys(settings(), characters));
    state_.setChangeModeKeys(labels(settings().shortcuts.changeMode, characters));
    showActiveMode();

    QPointer<DictationController> weak(this);
    auto held = [weak](void (DictationController::*call)()) {
        return [weak, call] {
            if (weak) (weak->*call)();
        };
    };
    actions_.stop = held(&DictationController::stop);
    actions_.cancel = held(&DictationController::cancel);
    actions_.resume = held(&DictationController::resume);
    actions_.close = held(&DictationController::close);
    actions_.copy = [&clipboard = services_.clipboard,
                     &watcher = services_.clipboardWatcher](const std::string& text) {
        Paster::copy(text, clipboard, [&] { watcher.noteOwnWrite(); });
    };
    actions_.toggleSize = held(&DictationController::toggleSize);
    actions_.start = [weak] {
        if (weak) weak->start(true, std::nullopt);
    };
    actions_.switchMode = [weak] {
        if (weak) weak->openSwitcher(false);
    };
    actions_.openSettings = [weak] {
        if (weak && weak->openWindow) weak->openWindow(WindowSection::home);
    };
    actions_.openHistory = [weak] {
        if (weak && weak->openWindow) weak->openWindow(WindowSection::history);
    };
    if (services_.panels.recorder) panel_ = services_.panels.recorder(state_, actions_);
    switcher_.makePanel = services_.panels.switcher;

    mic_.onLevels = [this](const std::vector<float>& levels) { state_.push(levels); };
    mic_.onFull = [this] { stop(); };

    hotkeys_.onAction = [this](HotkeyMonitor::Action action) { handle(action); };
    hotkeys_.onPushToTalk = [this](bool down, std::optional<GlobalKeys::KeyTime> at) {
        pushToTalk(down, at);
    };
    hotkeys_.onPushToTalkInterrupted = [this] { pushToTalkInterrupted(); };
    hotkeys_.onModifiersReleased = [this] {
        if (switcher_.isOpen() && switcher_.isHeld()) switcher_.pick();
    };
    hotkeys_.apply(settings().shortcuts);
    hotkeys_.applyModeShortcuts(modeShortcuts(modes()));

    switcher_.onPick = [this](const Mode& mode) { pickMode(mode); };
    switcher_.onClose = [this] { switcherClosed(); };

    engines_.onStatus = [weak](const Engines::Status& status) {
        if (weak) weak->show(status);
    };
    engines_.activeMinutes = settings().modelActiveMinutes;

    connect(&model_, &KessaModel::settingsChanged, this, &DictationController::applySettings,
            Qt::QueuedConnection);
    connect(
        &model_, &KessaModel::modesChanged, this,
        [this] {
            hotkeys_.applyModeShortcuts(modeShortcuts(modes()));
            showActiveMode();
        },
        Qt::QueuedConnection);

    // Quitting in the middle of a dictation must not leave the output muted.
    if (auto* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, &DictationController::quitting);
        if (services_.quitOnSignals) services_.quitOnSignals();
    }
}

DictationController::~DictationController() {
    *alive_ = false;
    engines_.onStatus = nullptr;
    cancelPendingOutput();
    restoreOutput();
}

DictationController::Post DictationController::poster() const {
    return [alive = std::weak_ptr<bool>(alive_)](std::function<void()> work) {
        auto* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [alive, work = std::move(work)] {
                if (auto live = alive.lock(); live && *live) work();
            },
            Qt::QueuedConnection);
    };
}

// One dictation ---------------------------------------------------------------------------------------

void DictationController::start(bool latched, const std::optional<Mode>& override) {
    switcher_.close();
    closeTask_.reset();

    if (const auto& status = engines_.status(); status.kind == Engines::Status::Kind::installing) {
        showError(kInstallingPrefix + std::to_string(Engines::Status::wholePercent(status.fraction)) +
                  kInstallingSuffix);
        return;
    }
    auto session = gate_.begin();
    if (!session) return;

    auto destination = Destination::front(services_.frontWindow);
    std::optional<Mode> mode = override;
    if (!mode) {
        mode = kessa::mode(modes(), settings().activeModeKey,
                           destination ? viewOf(destination->appName) : std::nullopt, std::nullopt);
    }

    std::optional<std::string> note;
    try {
        note = mic_.start(settings().inputDeviceUID);
    } catch (const std::exception& failure) {
        gate_.end(*session);
        showError(failure.what());
        return;
    }
    state_.setInputNote(note);
    if (destination && services_.accessibility) destination->resolveFocus(*services_.accessibility);

    session_ = session;
    destination_ = destination;
    mode_ = mode;
    if (mode) engines_.dictationStarted(*mode);
    latched_ = latched;
    recordingStarted_ = services_.clock.now();
    modeChosenByOwner_ = override.has_value();

    startCollecting(*session, destination, mode);

    state_.setModeName(nameOf(mode));
    state_.setModeIcon(iconOf(mode));
    state_.setContextCaptured(mode && mode->readsClipboard() &&
                              services_.clipboardWatcher.copiedText(recordingStarted_).has_value());
    state_.resetLevels();
    state_.setPhase(Phase::recording());

    setStatus(Status::recording);
    sounds_.play(SoundPlayer::Cue::start, settings());
    const auto behaviour = settings().soundWhileRecording;
    if (behaviour != SoundWhileRecording::keepPlaying) {
        if (settings().soundEffects == SoundEffects::off) {
            applyOutputChange();
        } else {
            pendingOutput_ = services_.clock.after(kStartCuePlayOut, [this] { applyOutputChange(); });
        }
    }
    setCancelEnabled(true);
}

void DictationController::applyOutputChange() {
    pendingOutput_.reset();
    if (!isRecording() || savedOutput_) return;
    savedOutput_ = output_.apply(settings().soundWhileRecording);
}

void DictationController::cancelPendingOutput() {
    pendingOutput_.reset();
}

void DictationController::startCollecting(const SessionID& session, const std::optional<Destination>& target,
                                          const std::optional<Mode>& mode) {
    const bool someSites = std::any_of(modes().begin(), modes().end(),
                                       [](const Mode& each) { return !each.activationSites.empty(); });
    const bool siteSearch = !modeChosenByOwner_ && someSites && target && target->bundleID &&
                            BrowserURL::isBrowser(viewOf(target->bundleID));
    const auto sources = ContextCollector::Sources::needed(mode, siteSearch);
    if ((!mode || !usesLanguageModel(mode->preset)) && sources.isEmpty()) {
        collector_.reset();
        siteActivation_.reset();
        return;
    }
    collector_ = std::make_shared<ContextCollector>(target, sources, ownerName(), services_.accessibility);
    siteActivation_.reset();
    if (siteSearch) {
        siteActivation_ = Task<std::optional<Mode>>::run(
            [collector = collector_, modes = modes()](std::stop_token) -> std::optional<Mode> {
                const auto url = collector->url();
                if (!url) return std::nullopt;
                for (const auto& each : modes) {
                    if (each.activates(*url)) return each;
                }
                return std::nullopt;
            });
    }

    // The watcher: selected text lights the context flag, a site's mode takes over while recording.
    auto collector = collector_;
    auto site = siteActivation_;
    const bool selection = sources.selection;
    if (!selection && !site) return;
    inBackground([this, post = poster(), session, collector, site, selection] {
        if (selection) {
            auto selected = collector->selectedText();
            post([this, session, selected] {
                if (session_ == session && isRecording() && selected) state_.setContextCaptured(true);
            });
        }
        if (site) {
            std::optional<Mode> found;
            try {
                found = site->value();
            } catch (const std::exception&) {
            }
            post([this, session, found] {
                if (!found || session_ != session || !isRecording() || modeChosenByOwner_) return;
                if (mode_ && mode_->key == found->key) return;
                useForThisDictation(*found);
            });
        }
    });
}

void DictationController::useForThisDictation(const Mode& mode) {
    mode_ = mode;
    state_.setModeName(nameOf(mode));
    state_.setModeIcon(iconOf(mode));
    engines_.dictationStarted(mode);
    if (!usesLanguageModel(mode.preset)) return;
    const auto needed = ContextCollector::Sources::needed(mode, false);
    if (collector_ && collector_->sources().covers(needed)) return;
    const auto sources = collector_ ? collector_->sources().unionWith(needed) : needed;
    collector_ =
        std::make_shared<ContextCollector>(destination_, sources, ownerName(), services_.accessibility);
}

void DictationController::stop() {
    if (!session_ || !isRecording()) return;
    // Transcribed as History keeps them: the same recording transcribed again gives the same text.
    auto samples = WAV::kept(mic_.stop());
    cancelPendingOutput();
    restoreOutput();

    const SessionID session = *session_;
    gate_.advance(session, SessionPhase::transcribing);
    state_.setPhase(Phase::processing());
    setStatus(Status::processing);
    sounds_.play(SoundPlayer::Cue::stop, settings());

    auto destination = destination_;
    auto settingsAtStop = settings();
    const auto started = recordingStarted_;
    std::optional<Task<std::optional<Mode>>> siteSearch;
    if (!modeChosenByOwner_) siteSearch = siteActivation_;
    std::optional<std::string> copied;
    const bool someModeReads =
        std::any_of(modes().begin(), modes().end(), [](const Mode& each) { return each.readsClipboard(); });
    if (someModeReads && ((mode_ && mode_->readsClipboard()) || siteSearch))
        copied = services_.clipboardWatcher.copiedText(started);
    siteActivation_.reset();

    process(session, std::move(samples), std::move(settingsAtStop), std::move(destination), std::move(copied),
            std::move(siteSearch));
}

void DictationController::process(const SessionID& session, std::vector<float> samples, Settings settings,
                                  std::optional<Destination> destination, std::optional<std::string> copied,
                                  std::optional<Task<std::optional<Mode>>> siteSearch) {
    if (!siteSearch) {
        return runPipeline(session, std::move(samples), std::move(settings), std::move(destination),
                           std::move(copied));
    }
    inBackground([this, post = poster(), session, samples = std::move(samples),
                  settings = std::move(settings), destination = std::move(destination),
                  copied = std::move(copied), siteSearch = std::move(*siteSearch)]() mutable {
        std::optional<Mode> found;
        try {
            found = valueOf(siteSearch, kSiteSearchWait).value_or(std::nullopt);
        } catch (const std::exception&) {
        }
        post([this, session, found, samples = std::move(samples), settings = std::move(settings),
              destination = std::move(destination), copied = std::move(copied)]() mutable {
            if (found && (!mode_ || mode_->key != found->key) && gate_.active() == session)
                useForThisDictation(*found);
            runPipeline(session, std::move(samples), std::move(settings), std::move(destination),
                        std::move(copied));
        });
    });
}

void DictationController::runPipeline(const SessionID& session, std::vector<float> samples, Settings settings,
                                      std::optional<Destination> destination,
                                      std::optional<std::string> copied) {
    Mode mode = mode_ ? *mode_ : Mode::defaults().front();
    auto collector = std::move(collector_);
    collector_.reset();
    if (collector && mode.readsClipboard()) collector->freezeClipboard(copied);
    std::shared_ptr<ContextProvider> provider =
        collector ? std::shared_ptr<ContextProvider>(collector) : std::make_shared<EmptyContext>();
    auto pipeline =
        std::make_shared<DictationPipeline>(engines_.transcriber(), engines_.rewriter(), provider);
    std::optional<AppInfo> info = destination ? destination->app() : std::nullopt;

    inBackground([this, post = poster(), session, pipeline, samples = std::move(samples),
                  settings = std::move(settings), mode = std::move(mode), info = std::move(info),
                  destination = std::move(destination)]() mutable {
        auto result = pipeline->run(samples, mode, settings, info);
        post([this, session, result = std::move(result), samples = std::move(samples), mode = std::move(mode),
              destination = std::move(destination)]() mutable {
            finish(session, std::move(result), std::move(samples), std::move(mode), std::move(destination));
        });
    });
}

RecordingMeta DictationController::record(const PipelineResult& result, const Mode& mode,
                                          RecordingMeta::Date date, const std::string& rewriterModelID,
                                          const std::string& recogniser) {
    RecordingMeta meta;
    meta.id = RecordingMeta::newID(date);
    meta.date = date;
    meta.modeKey = mode.key;
    meta.modeName = mode.name;
    meta.rawText = result.rawText;
    meta.finalText = result.text.value_or(std::string());
    meta.outcome = result.outcome;
    meta.timings = result.timings;
    meta.voiceModelID = mode.voiceModelID;
    if (!recogniser.empty()) meta.recogniser = recogniser;
    if (result.prompt) {
        if (!rewriterModelID.empty()) meta.languageModelID = rewriterModelID;
        meta.prompt = result.prompt->transcript();
    }
    meta.substitutions = result.substitutions;
    return meta;
}

std::string DictationController::recogniserName() const {
    const auto recogniser = engines_.recogniser();
    return recogniser ? recogniser->name : std::string();
}

void DictationController::finish(const SessionID& session, PipelineResult result, std::vector<float> samples,
                                 Mode mode, std::optional<Destination> destination) {
    if (gate_.active() != session) return;

    auto meta =
        record(result, mode, std::chrono::system_clock::now(),
               engines_.rewriter() ? engines_.rewriter()->modelID() : std::string(), recogniserName());
    if (destination) {
        meta.appName = destination->appName;
        meta.bundleID = destination->bundleID;
    }
    meta.duration = static_cast<std::int64_t>(samples.size()) * 1000 / kSampleRate;
    engines_.dictationEnded();

    auto end = [this, session] {
        gate_.end(session);
        if (session_ == session) session_.reset();
    };
    if (result.outcome.kind == Outcome::Kind::failed) {
        save(meta, samples);
        showError(result.outcome.reason.value_or(kFailed));
        return end();
    }
    if (!result.text || !gate_.claimOutput(session)) {
        state_.setPhase(Phase::noVoice());
        setStatus(Status::hidden);
        sounds_.play(SoundPlayer::Cue::noVoice, settings());
        save(meta, samples);
        scheduleClose(kCloseNoVoice);
        return end();
    }
    deliver(session, result, samples, std::move(meta), mode, std::move(destination), std::move(end));
}

void DictationController::showResult(const RecorderState::Result& result) {
    state_.setPhase(Phase::showing(result));
    setCancelEnabled(true);
}

void DictationController::showError(const std::string& text) {
    setStatus(Status::hidden);
    sounds_.play(SoundPlayer::Cue::noVoice, settings());
    RecorderState::Result card;
    card.text = text;
    card.pasted = true;
    card.isError = true;
    showResult(card);
}

void DictationController::scheduleClose(std::chrono::milliseconds after) {
    closeTask_ = services_.clock.after(after, [this] { close(); });
}

void DictationController::close() {
    closeTask_.reset();
    hotkeys_.setCancelEnabled(false, std::nullopt);
    state_.setPhase(Phase::idle());
}

void DictationController::discard(bool sound) {
    engines_.dictationEnded();
    collector_.reset();
    if (siteActivation_) siteActivation_->cancel();
    siteActivation_.reset();
    modeChosenByOwner_ = false;
    mic_.stop();
    cancelPendingOutput();
    restoreOutput();
    if (session_) gate_.end(*session_);
    session_.reset();
    hotkeys_.setCancelEnabled(false, std::nullopt);
    state_.setPhase(Phase::idle());
    setStatus(Status::hidden);
    if (sound) sounds_.play(SoundPlayer::Cue::noVoice, settings());
}

void DictationController::restoreOutput() {
    if (!savedOutput_) return;
    output_.restore(savedOutput_);
    savedOutput_.reset();
}

void DictationController::save(const RecordingMeta& record, const std::vector<float>& samples,
                               std::optional<RecorderState::Result> shown) {
    HistoryStore store = model_.history();
    inBackground([this, post = poster(), store, record, samples, shown] {
        try {
            const auto folder = store.save(record, samples, kSampleRate);
            RecordingMeta saved = record;
            saved.id = folder.filename().string();
            post([this, saved] {
                model_.added(saved);
                // A dictation kept again ends the news of one that was not.
                if (const auto& problem = model_.problem(); problem && problem->starts_with(kNotKeptProblem))
                    model_.setProblem(std::nullopt);
            });
        } catch (const std::exception& failure) {
            log("Kessa could not save recording " + record.id + ": " + failure.what());
            if (shown)
                post([this, card = *shown, reason = std::string(failure.what()),
                      diskFull = SystemError::diskFull(failure)] { saveFailed(card, reason, diskFull); });
        }
    });
}

std::string DictationController::notKeptProblem(const RecorderState::Result& shown, const std::string& why,
                                                bool diskFull) {
    const bool copied = shown.note && shown.note->find(kCopiedNote) != std::string::npos;
    const std::string delivered = !shown.pasted ? "shown" : copied ? "copied" : "pasted";
    if (diskFull)
        return kNotKeptProblem + delivered +
               " but not kept in History: the disk is full. Free some space on it to keep the next ones.";
    return kNotKeptProblem + delivered + " but not kept in History: " + why;
}

void DictationController::saveFailed(const RecorderState::Result& shown, const std::string& reason,
                                     bool diskFull) {
    // The card has one line for its notes: the file's path stays in the log.
    std::string why = reason;
    if (const auto afterPath = why.rfind("”: "); afterPath != std::string::npos)
        why = why.substr(afterPath + std::string_view("”: ").size());
    // History and Home, where the user looks for it, say it for as long as it is news.
    model_.setProblem(notKeptProblem(shown, why, diskFull));
    const auto& phase = state_.phase();
    if (!phase.is(Kind::result) || phase.result != shown) return;
    RecorderState::Result card = shown;
    card.notKept = true;
    card.note = (diskFull ? std::string(kDiskFullNote) : kNotSavedNote + why) +
                (card.note ? " " + *card.note : std::string());
    // Longer than a pasted card stays, not for ever: the main window keeps the news.
    closeTask_.reset();
    state_.setPhase(Phase::showing(card));
    scheduleClose(kCloseNotKept);
}

void DictationController::quitting() {
    if (isRecording()) discard(false);
    cancelPendingOutput();
    restoreOutput();
}

void DictationController::setStatus(StatusDot::Status status) {
    if (statusItem) statusItem->show(status);
}

bool DictationController::isRecording() const {
    const auto kind = state_.phase().kind;
    return kind == Kind::recording || kind == Kind::confirmingCancel;
}

std::optional<std::string> DictationController::systemUserName() {
    const passwd* entry = getpwuid(getuid());
    if (!entry || !entry->pw_gecos) return std::nullopt;
    std::string gecos = entry->pw_gecos;
    gecos = gecos.substr(0, gecos.find(','));
    if (gecos.empty()) return std::nullopt;
    return gecos;
}

std::optional<std::string> DictationController::ownerName() const {
    if (!settings().includeOwnerName) return std::nullopt;
    return systemUserName();
}

std::optional<Mode> DictationController::activeMode() const {
    return kessa::mode(modes(), settings().activeModeKey, std::nullopt, std::nullopt);
}

// Settings and modes ---------------------------------------------------------------------------------

void DictationController::selectMode(const std::string& key) {
    model_.update([&](Settings& settings) { settings.activeModeKey = key; });
    showActiveMode();
    if (auto mode = activeMode()) engines_.warm(*mode);
}

void DictationController::showActiveMode() {
    const auto mode = activeMode();
    state_.setModeName(nameOf(mode));
    state_.setModeIcon(iconOf(mode));
}

void DictationController::toggleSize() {
    switch (settings().recorderStyle) {
        case RecorderStyle::classic:
            return model_.update([](Settings& settings) { settings.recorderStyle = RecorderStyle::mini; });
        case RecorderStyle::mini:
            return state_.setExpanded(!state_.expanded());
        case RecorderStyle::none:
            return;
    }
}

void DictationController::show(const Engines::Status& status) {
    emit enginesChanged();
    if (state_.phase().kind != Kind::idle) return;
    const bool busy =
        status.kind == Engines::Status::Kind::installing || status.kind == Engines::Status::Kind::loading;
    setStatus(busy ? Status::loading : Status::hidden);
}

void DictationController::applySettings() {
    const auto& current = settings();
    hotkeys_.apply(current.shortcuts);
    const auto characters = services_.layout.characters();
    state_.setStyle(current.recorderStyle);
    state_.setStopKeys(stopKeys(current, characters));
    state_.setChangeModeKeys(labels(current.shortcuts.changeMode, characters));
    engines_.activeMinutes = current.modelActiveMinutes;
    engines_.useLanguageModel(RewriteModel::named(current.languageModelID), activeMode());
    showActiveMode();
}

std::vector<std::string> DictationController::stopKeys(const Settings& settings,
                                                       const KeyCharacter& characters) {
    const auto& shortcuts = settings.shortcuts;
    return labels(shortcuts.pushToTalk ? shortcuts.pushToTalk : shortcuts.toggleRecording, characters);
}

void DictationController::selectInput(const std::optional<std::string>& uid) {
    model_.update([&](Settings& settings) { settings.inputDeviceUID = uid; });
}

void DictationController::previewSound(SoundPlayer::Cue cue) {
    Settings preview = settings();
    preview.soundEffects = SoundEffects::simple;
    sounds_.play(cue, preview);
}

void DictationController::startEngines() {
    engines_.start(activeMode());
}

// Reprocessing and installation ----------------------------------------------------------------------

void DictationController::installModels() {
    engines_.useLanguageModel(RewriteModel::named(settings().languageModelID), activeMode());
    engines_.install(activeMode());
}

void DictationController::reprocess(const RecordingMeta& old, const Mode& mode,
                                    std::function<void(std::optional<RecordingMeta>)> done) {
    std::optional<std::filesystem::path> file;
    try {
        file = model_.history().audioURL(old.id);
    } catch (const std::exception&) {
    }
    auto give = [done](std::optional<RecordingMeta> record) {
        if (done) done(std::move(record));
    };
    auto missing = [this, give] {
        model_.setProblem(std::string(kAudioGone));
        give(std::nullopt);
    };
    if (!file) return missing();

    inBackground([this, post = poster(), file = *file, old, mode, give, missing] {
        auto samples = readAudio(file);
        post([this, samples = std::move(samples), old, mode, give, missing]() mutable {
            if (!samples) return missing();
            engines_.reprocessStarted(mode, [this, samples = std::move(*samples), old, mode, give]() mutable {
                auto pipeline = std::make_shared<DictationPipeline>(
                    engines_.transcriber(), engines_.rewriter(), std::make_shared<EmptyContext>());
                auto settingsNow = settings();
                inBackground([this, post = poster(), pipeline, samples = std::move(samples), settingsNow, old,
                              mode, give] {
                    auto result = pipeline->run(samples, mode, settingsNow, std::nullopt);
                    post([this, result = std::move(result), samples, old, mode, give] {
                        auto meta =
                            record(result, mode, std::chrono::system_clock::now(),
                                   engines_.rewriter() ? engines_.rewriter()->modelID() : std::string(),
                                   recogniserName());
                        meta.appName = old.appName;
                        meta.bundleID = old.bundleID;
                        meta.duration = old.duration;
                        save(meta, samples);
                        engines_.reprocessEnded();
                        give(meta);
                    });
                });
            });
        });
    });
}

}  // namespace kessa
