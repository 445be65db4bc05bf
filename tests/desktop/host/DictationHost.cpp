// The whole dictation road in one program, for the end-to-end tests and benchmark: the application
// model on the data folder given as the first argument, the real engines and the controller on the
// real desktop services of the session it is started in. It prints "ready" once the engines are up,
// "phase <name>" at each change of the overlay and "saved <id>" for each stored dictation.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <thread>

#include "Kessa/Dictation/ClipboardWatcher.h"
#include "Kessa/Dictation/DictationController.h"
#include "Kessa/Engines/LocalEngineParts.h"
#include "Kessa/Platform/PulseAudioCapture.h"
#include "Kessa/Platform/PulseAudioOutputSink.h"
#include "Kessa/Platform/QtClipboard.h"
#include "Kessa/Platform/QtSoundEffect.h"
#include "Kessa/Platform/X11GlobalKeys.h"
#include "Kessa/Recorder/OverlayPanels.h"
#include "Kessa/Shell/QuitSignals.h"
#include "KessaCore/Model/ModeStore.h"
#include "KessaCore/Model/SettingsStore.h"

namespace {

using namespace kessa;

// Each line ends with " @" and the CLOCK_MONOTONIC time in nanoseconds.
void say(const std::string& line) {
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
    std::printf("%s @%lld\n", line.c_str(), static_cast<long long>(now));
    std::fflush(stdout);
}

// Announces each paste keystroke once it is through to the server.
class AnnouncedKeys final : public SyntheticKeys {
  public:
    explicit AnnouncedKeys(std::unique_ptr<SyntheticKeys> keys) : keys_(std::move(keys)) {}
    bool canSend() override { return keys_->canSend(); }
    bool sendPaste(int code, bool terminal) override {
        const bool sent = keys_->sendPaste(code, terminal);
        say(terminal ? "keystroke terminal" : "keystroke");
        return sent;
    }

  private:
    std::unique_ptr<SyntheticKeys> keys_;
};

// The engines' continuations on the Qt loop, their long work on threads of their own.
class LoopScheduler final : public EngineScheduler {
  public:
    void onMain(std::function<void()> work) override {
        QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
    }
    void inBackground(std::function<void()> work) override { std::thread(std::move(work)).detach(); }
    std::unique_ptr<Timer> after(std::chrono::seconds delay, std::function<void()> work) override {
        auto timer = std::make_unique<LoopTimer>();
        QTimer::singleShot(delay, qApp, [live = timer->live, work = std::move(work)] {
            if (*live) work();
        });
        return timer;
    }

  private:
    struct LoopTimer final : Timer {
        std::shared_ptr<bool> live = std::make_shared<bool>(true);
        ~LoopTimer() override = default;
        void cancel() override { *live = false; }
    };
};

std::string phaseName(const RecorderState::Phase& phase) {
    switch (phase.kind) {
        case RecorderState::Phase::Kind::idle:
            return "idle";
        case RecorderState::Phase::Kind::recording:
            return "recording";
        case RecorderState::Phase::Kind::confirmingCancel:
            return "confirmingCancel";
        case RecorderState::Phase::Kind::processing:
            return "processing";
        case RecorderState::Phase::Kind::noVoice:
            return "noVoice";
        case RecorderState::Phase::Kind::result:
            break;
    }
    const auto& result = *phase.result;
    return std::string("result ") + (result.pasted ? "pasted" : "unpasted") +
           (result.isError ? " error=" + result.text : "") + (result.note ? " note=" + *result.note : "");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kessa_dictation_host <data folder>\n");
        return 2;
    }
    QApplication app(argc, argv);
    const KessaHome home{std::filesystem::path(argv[1])};
    home.prepare();
    const Settings settings = SettingsStore(home).load();
    const auto modes = ModeStore(home).load().modes;

    KessaModel model(home, settings, modes);
    auto scheduler = std::make_shared<LoopScheduler>();
    Engines engines(home, RewriteModel::named(settings.languageModelID), localEngineParts(scheduler));

    auto frontWindow = makeX11FrontWindow();
    std::shared_ptr<Accessibility> accessibility = makeAtspiAccessibility();
    auto globalKeys = X11GlobalKeys::open();
    if (!globalKeys) {
        std::fprintf(stderr, "no X display for the global keys\n");
        return 1;
    }
    PulseAudioOutputSink outputSink;
    QtClipboard clipboard;
    AnnouncedKeys syntheticKeys(makeX11SyntheticKeys());
    auto panels = overlayPanels();
    if (qEnvironmentVariableIsSet("KESSA_HOST_NO_PANEL")) panels.recorder = nullptr;
    DictationController controller(
        model, engines,
        DictationController::Services{*frontWindow, accessibility, *globalKeys,
                                      std::make_unique<PulseAudioCapture>(), &QtSoundEffect::make, outputSink,
                                      clipboard, ClipboardWatcher::shared(), syntheticKeys,
                                      KeyboardLayout::current(), ControllerClock::system(), std::move(panels),
                                      [] { QuitSignals::install(); }});

    QObject::connect(&controller.state(), &RecorderState::phaseChanged, &app,
                     [&] { say("phase " + phaseName(controller.state().phase())); });
    QObject::connect(&model, &KessaModel::recordingsChanged, &app, [&] {
        if (model.recordings().empty()) return;
        const auto& record = model.recordings().front();
        say("saved " + record.id + " transcription=" + std::to_string(record.timings.transcription) +
            " total=" + std::to_string(record.timings.total));
    });
    bool announced = false;
    auto previous = engines.onStatus;
    engines.onStatus = [&, previous](const Engines::Status& status) {
        if (previous) previous(status);
        if (status.kind == Engines::Status::Kind::failed) say("engines failed " + status.message);
        if (!announced && engines.transcriber() && status.kind != Engines::Status::Kind::loading &&
            status.kind != Engines::Status::Kind::installing) {
            announced = true;
            say("ready");
        }
    };
    controller.startEngines();
    const int code = QApplication::exec();
    say("quit");
    return code;
}
