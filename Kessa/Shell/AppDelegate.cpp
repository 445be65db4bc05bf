#include "Kessa/Shell/AppDelegate.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>

#include "Kessa/Design/Alert.h"
#include "Kessa/Dictation/ClipboardWatcher.h"
#include "Kessa/Dictation/DesktopDictation.h"
#include "Kessa/Dictation/DictationController.h"
#include "Kessa/Dictation/MicRecorder.h"
#include "Kessa/Engines/Engines.h"
#include "Kessa/Engines/LocalEngineParts.h"
#include "Kessa/Meetings/AbstractMeetingRecorder.h"
#include "Kessa/Meetings/DesktopRecorderParts.h"
#include "Kessa/Meetings/FrameReader.h"
#include "Kessa/Meetings/MeetingDetector.h"
#include "Kessa/Meetings/MeetingRecorder.h"
#include "Kessa/Meetings/MeetingWindows.h"
#include "Kessa/Meetings/RecorderSources.h"
#include "Kessa/Onboarding/AccessibilityConsent.h"
#include "Kessa/Onboarding/OnboardingWindowController.h"
#include "Kessa/Platform/Accessibility.h"
#include "Kessa/Platform/KeyboardLayout.h"
#include "Kessa/Platform/ReducedMotion.h"
#include "Kessa/Recorder/OverlayPanels.h"
#include "Kessa/Shell/CommandLine.h"
#include "Kessa/Shell/MainMenu.h"
#include "Kessa/Shell/QtEngineScheduler.h"
#include "Kessa/Shell/QuitSignals.h"
#include "Kessa/Shell/StatusItem.h"
#include "Kessa/Shell/UpdateController.h"
#include "Kessa/State/KessaModel.h"
#include "Kessa/State/WindowSection.h"
#include "Kessa/Window/Orlet/BringForward.h"
#include "Kessa/Windows/MainWindowController.h"
#include "Kessa/Windows/RunningApps.h"
#include "Kessa/Windows/WindowActions.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/Log.h"
#include "KessaCore/Base/PrivateFiles.h"
#include "KessaCore/Base/SystemError.h"
#include "KessaCore/History/HistoryStore.h"
#include "KessaCore/Meetings/Store/MeetingStore.h"
#include "KessaCore/Model/ModeStore.h"
#include "KessaCore/Model/SettingsStore.h"

namespace kessa {

// The desktop services the meeting recorder borrows for the whole run.
struct MeetingDesktop {
    std::unique_ptr<WindowSystem> windows = makeX11WindowSystem();
    std::unique_ptr<AppNames> names = makeGioAppNames();
    std::unique_ptr<WindowPicker> picker = makeWindowPickerDialog(names.get());
    std::unique_ptr<WebTree> web = makeAtspiWebTree();
    std::unique_ptr<FrameReader> reader = makeTesseractFrameReader();

    DesktopServices services() { return {*windows, *picker, SoundServer::system(), *web, *names, *reader}; }
};

namespace {

void defaultAlert(const std::string& message, const std::string& informative) {
    Alert box;
    // Titled by its message: a user finds it among the windows by what went wrong.
    box.setWindowTitle(QString::fromStdString(message));
    box.setText(QString::fromStdString(message));
    box.setInformativeText(QString::fromStdString(informative));
    box.exec();
}

}  // namespace

AppDelegate::AppDelegate(Launch launch, QObject* parent) : AppDelegate(std::move(launch), Parts{}, parent) {}

AppDelegate::AppDelegate(Launch launch, Parts parts, QObject* parent)
    : QObject(parent),
      launch_(std::move(launch)),
      parts_(std::move(parts)),
      home_(
          KessaHome::resolve(launch_.environment, launch_.identity,
                             launch_.support.empty() ? KessaHome::defaultSupportFolder() : launch_.support)),
      updates_(std::make_unique<UpdateController>(
          launch_.identity, launch_.environment,
          UpdateController::Configuration::forBuild(launch_.identity, launch_.environment))) {
    if (!parts_.alert) parts_.alert = defaultAlert;
    if (!parts_.terminate) parts_.terminate = [](int code) { QCoreApplication::exit(code); };
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::launch() {
    launchedAtLogin_ = CommandLine::launchedAtLogin(launch_.arguments);

    Settings settings;
    std::vector<Mode> modes;
    try {
        home_.prepare();
        // Written private, but a copy or another tool may have opened them to others since.
        PrivateFiles::tighten(home_.settingsFile());
        PrivateFiles::tighten(home_.root() / AccessibilityConsent::kFileName);
        settings = SettingsStore(home_).load();
        ModeStore::Loaded loaded = ModeStore(home_).load();
        for (const auto& file : loaded.unreadable) log(kSkippedMode + file.string());
        modes = std::move(loaded.modes);
        HistoryStore(home_).prune(settings.keepRecordingsFor, std::chrono::system_clock::now());
    } catch (const std::exception& error) {
        // Also said on stderr: a start from a terminal or a login script may have nobody to read the alert.
        std::fprintf(stderr, "%s: %s\nFolder: %s\n", kCouldNotStart, error.what(), home_.root().c_str());
        parts_.alert(kCouldNotStart, std::string(error.what()) + "\n\nFolder: " + home_.root().string());
        parts_.terminate(1);
        return;
    }

    const RewriteModel& languageModel = RewriteModel::named(settings.languageModelID);
    engines_ = parts_.makeEngines ? parts_.makeEngines(home_, languageModel)
                                  : std::make_unique<Engines>(home_, languageModel,
                                                              localEngineParts(makeQtEngineScheduler()));
    model_ = std::make_unique<KessaModel>(home_, settings, modes);
    if (parts_.makeController) {
        controller_ = parts_.makeController(*model_, *engines_);
    } else {
        desktop_ = std::make_unique<DesktopDictation>();
        auto services = desktop_->services(overlayPanels());
        services.quitOnSignals = [] { QuitSignals::install(); };
        controller_ = std::make_unique<DictationController>(*model_, *engines_, std::move(services));
    }
    ClipboardWatcher::shared().start();

    // Meetings need their own database; without it the rest of the program still runs.
    try {
        store_ = parts_.openMeetingStore ? parts_.openMeetingStore(home_)
                                         : std::make_unique<MeetingStore>(home_, false, true);
        const QPointer<AppDelegate> self(this);
        auto openMeeting = [self](const std::string& meeting) {
            if (self) self->showMeeting(meeting);
        };
        if (parts_.makeRecorder) {
            meetings_ = parts_.makeRecorder(*store_, *engines_, *model_, home_, openMeeting);
        } else {
            meetingDesktop_ = std::make_unique<MeetingDesktop>();
            auto recorder =
                std::make_unique<MeetingRecorder>(*store_, engines_->transcriber(), settingsSource(*model_),
                                                  speakerModelsSource(engines_->models(), home_),
                                                  desktopRecorderParts(meetingDesktop_->services()));
            recorder->openMeeting = openMeeting;
            recorder->recover();
            meetings_ = std::move(recorder);
        }
        if (meetings_) {
            meetingWindows_ = parts_.makeMeetingWindows
                                  ? parts_.makeMeetingWindows(home_, *meetings_)
                                  : std::make_unique<MeetingWindows>(
                                        home_, *meetings_,
                                        MeetingWindows::framesFile(launch_.identity, launch_.environment),
                                        ReducedMotion::system());
            if (meetingWindows_)
                meetingWindows_->attachMenu = [](QMainWindow& window) { MainMenu::attach(window); };
            if (parts_.makeDetector) {
                meetingDetector_ = parts_.makeDetector(*meetings_, *model_);
            } else if (auto* recorder = dynamic_cast<MeetingRecorder*>(meetings_.get())) {
                auto detector = std::make_unique<MeetingDetector>(
                    *recorder, settingsSource(*model_), [] { return capturingApps(SoundServer::system()); },
                    MeetingDetector::apps(),
                    [](SoundServer::CaptureChanged changed, SoundServer::Lost lost) {
                        return SoundServer::system().watchCapture(std::move(changed), std::move(lost));
                    });
                // A call already running when detection is turned on is seen without a stream event.
                connect(model_.get(), &KessaModel::settingsChanged, detector.get(),
                        &MeetingDetector::checkSoon);
                detector->start();
                meetingDetector_ = std::move(detector);
            }
        }
    } catch (const std::exception& error) {
        // SQLite's "disk I/O error" of a full disk is told as what it is.
        model_->setProblem(SystemError::diskFull(error) ? kMeetingsOff + std::string(kDiskFullMeetings)
                                                        : kMeetingsOff + std::string(error.what()));
        meetings_.reset();
        meetingWindows_.reset();
        store_.reset();
    }

    const QPointer<AppDelegate> self(this);
    const QPointer<DictationController> controller(controller_.get());
    Engines* const engines = engines_.get();

    WindowActions actions;
    actions.reprocess = [controller](const RecordingMeta& meta, const Mode& mode,
                                     std::function<void(std::optional<RecordingMeta>)> done) {
        if (!controller) {
            if (done) done(std::nullopt);
            return;
        }
        controller->reprocess(meta, mode, std::move(done));
    };
    actions.installModels = [controller] {
        if (controller) controller->installModels();
    };
    actions.engineStatus = [engines] { return engines->status(); };
    actions.models = [engines] { return engines->models(); };
    actions.recogniserLanguages = [engines] { return engines->supportedLanguages(); };
    actions.recogniser = [engines] { return engines->recogniser(); };
    actions.whenEnginesChange = [controller](QObject* context, std::function<void()> changed) {
        if (controller)
            QObject::connect(controller, &DictationController::enginesChanged, context, std::move(changed));
    };
    actions.previewSound = [controller](SoundPlayer::Cue cue) {
        if (controller) controller->previewSound(cue);
    };
    actions.meetings = meetings_.get();
    actions.openMeeting = [self](const std::string& meeting) {
        if (self) self->showMeeting(meeting);
    };
    actions.closeMeeting = [self](const std::string& meeting) {
        if (self && self->meetingWindows_) self->meetingWindows_->close(meeting);
    };
    actions.updates = updates_.get();
    actions.runningApps = desktopRunningApps();
    window_ = std::make_unique<MainWindowController>(
        *model_, actions, launch_.identity,
        MeetingWindows::framesFile(launch_.identity, launch_.environment));
    controller_->openWindow = [self](WindowSection section) {
        if (self && self->window_) self->window_->show(section);
    };

    OnboardingActions onboarding;
    onboarding.installModels = actions.installModels;
    onboarding.engineStatus = actions.engineStatus;
    onboarding.speechReady = [engines] { return engines->speechReady(); };
    onboarding.practice = [controller](std::function<void(const std::string&)> text) {
        if (controller) controller->ownWindowText = std::move(text);
    };
    welcome_ = std::make_unique<OnboardingWindowController>(*model_, onboarding);

    model_->reloadHistory();

    if (parts_.statusItem) {
        StatusItem::Handlers handlers;
        handlers.toggleRecording = [controller] {
            if (controller) controller->toggle();
        };
        handlers.selectMode = [controller](const std::string& key) {
            if (controller) controller->selectMode(key);
        };
        handlers.selectInput = [controller](const std::optional<std::string>& uid) {
            if (controller) controller->selectInput(uid);
        };
        KessaModel* const model = model_.get();
        const QPointer<KessaModel> heldModel(model);
        handlers.inputUID = [heldModel]() -> std::optional<std::string> {
            return heldModel ? heldModel->settings().inputDeviceUID : std::nullopt;
        };
        handlers.toggleShortcut = [heldModel] {
            const auto& toggle = heldModel ? heldModel->settings().shortcuts.toggleRecording : std::nullopt;
            return toggle ? KeyboardLayout::current().label(*toggle) : std::string();
        };
        handlers.modes = [heldModel] { return heldModel ? heldModel->modes() : std::vector<Mode>{}; };
        handlers.activeModeKey = [heldModel] {
            return heldModel ? heldModel->settings().activeModeKey : std::string();
        };
        handlers.clickRecords = [heldModel] {
            return heldModel && heldModel->settings().menuBarClickRecords;
        };
        handlers.openHistory = [self] {
            if (self) self->showMain("history");
        };
        handlers.openSettings = [self] {
            if (self) self->showMain("home");
        };
        handlers.openMeetings = [self] {
            if (self) self->showMain("meetings");
        };
        handlers.openWelcome = [self] {
            if (self && self->welcome_) self->welcome_->show(OnboardingStep::welcome);
        };
        handlers.engineStatus = actions.engineStatus;
        handlers.installModels = actions.installModels;
        handlers.recogniser = actions.recogniser;
        handlers.hasMeetings = meetings_ != nullptr;
        const QPointer<AbstractMeetingRecorder> recorder(meetings_.get());
        handlers.recordingMeeting = [recorder] { return recorder && recorder->isRecording(); };
        handlers.toggleMeeting = [recorder] {
            if (!recorder) return;
            if (recorder->isRecording())
                recorder->stop();
            else
                recorder->start();
        };
        handlers.showMeeting = [self, recorder] {
            if (self && recorder && recorder->isRecording()) self->showMeeting(recorder->state().meeting);
        };
        handlers.updates = updates_.get();
        handlers.quit = [self] {
            if (self) self->requestQuit();
        };
        statusItem_ = std::make_unique<StatusItem>(handlers);
        controller_->statusItem = statusItem_.get();
        if (meetings_) {
            const QPointer<StatusItem> item(statusItem_.get());
            auto shown = std::make_shared<std::optional<bool>>();
            const auto follow = [item, recorder, shown] {
                if (!item || !recorder) return;
                const bool recording = recorder->isRecording();
                if (*shown == recording) return;
                *shown = recording;
                item->showMeeting(recording);
            };
            connect(meetings_.get(), &AbstractMeetingRecorder::stateChanged, statusItem_.get(), follow);
            follow();
        }
    }

    controller_->startEngines();
    // Before any window exists: each of ours takes its menu bar when it is built.
    MainMenu::install(
        [self] {
            if (self) self->showMain("home");
        },
        *updates_,
        [self] {
            if (self) self->requestQuit();
        },
        launch_.identity);
    openLaunchWindows();

    if (model_->settings().onboardingCompleted) {
        if (parts_.promptAccessibility)
            parts_.promptAccessibility();
        else
            AccessibilityConsent::restoreAtLaunch(
                home_, [](bool set) { return makeAtspiAccessibility()->isTrusted(set); });
        QTimer::singleShot(0, this, [this] {
            if (parts_.requestMicrophone)
                parts_.requestMicrophone();
            else
                static_cast<void>(MicRecorder::requestPermission());
        });
    }
}

void AppDelegate::openLaunchWindows() {
    windows_ = LaunchWindows::decide(launch_.environment, model_->settings().onboardingCompleted,
                                     launchedAtLogin_, meetings_ != nullptr);
    if (windows_.requested) showMain(windows_.requested->section, windows_.requested->editing);
    if (windows_.meeting && meetings_) {
        std::optional<std::string> meeting = *windows_.meeting;
        if (*meeting == LaunchWindows::kLatest) {
            meeting.reset();
            try {
                const auto listed = meetings_->store().meetings();
                if (!listed.empty()) meeting = listed.front().id;
            } catch (const std::exception& error) {
                log("Kessa could not list the meetings: " + std::string(error.what()));
            }
        }
        if (meeting) showMeeting(*meeting);
    }
    if (windows_.onboarding)
        welcome_->show(*windows_.onboarding);
    else if (windows_.home)
        showMain("home");
}

void AppDelegate::showMain(const std::string& section, std::optional<std::string> editing) {
    if (!window_) return;
    if (const auto known = WindowSection::fromRawValue(section)) window_->show(*known, std::move(editing));
}

void AppDelegate::showMeeting(const std::string& meeting) {
    if (meetingWindows_) meetingWindows_->show(meeting);
}

void AppDelegate::reopen() {
    // A minimised window is not one the user can see; a visible one is only brought forward.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (isUserWindow(*widget) && !widget->isMinimized()) {
            bringForward(*widget);
            return;
        }
    }
    showMain("home");
}

void AppDelegate::requestQuit() {
    if (quitting_) return;
    quitting_ = true;
    using Kind = AbstractMeetingRecorder::State::Kind;
    if (!meetings_ || meetings_->state().kind == Kind::idle || meetings_->state().kind == Kind::picking) {
        finishQuit();
        return;
    }
    // A meeting being recorded is finished first; the cap keeps a recorder that never stops from
    // holding the quit for ever.
    const QPointer<AppDelegate> self(this);
    meetings_->stop([self] {
        if (self) self->finishQuit();
    });
    QTimer::singleShot(parts_.quitCap, this, [this] { finishQuit(); });
}

void AppDelegate::leaveWithoutTheLoop() {
    if (controller_) controller_->quitting();
}

void AppDelegate::finishQuit() {
    if (replied_) return;
    replied_ = true;
    // Where the main window stands is kept even when it was not moved or closed since it was shown.
    if (window_) window_->saveFrame();
    parts_.terminate(0);
}

}  // namespace kessa
