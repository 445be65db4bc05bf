// The whole dictation road in one program, for the end-to-end tests and benchmark: the application
// model on the data folder given as the first argument, the real engines and the controller on the
// application's desktop services in the session it is started in, with its paste keystrokes
// announced. It prints "ready" once the engines are up, "phase <name>" at each change of the overlay
// and "saved <id>" for each stored dictation.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "Kessa/Dictation/DesktopDictation.h"
#include "Kessa/Dictation/DictationController.h"
#include "Kessa/Engines/LocalEngineParts.h"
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
    bool sendSelectionPaste() override {
        const bool sent = keys_->sendSelectionPaste();
        say("keystroke selection");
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

int run(int argc, char** argv) {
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

    DesktopDictation desktop(std::make_unique<AnnouncedKeys>(makeX11SyntheticKeys()));
    if (!desktop.hasGlobalKeys()) {
        std::fprintf(stderr, "no X display for the global keys\n");
        return 1;
    }
    auto panels = overlayPanels();
    if (qEnvironmentVariableIsSet("KESSA_HOST_NO_PANEL")) panels.recorder = nullptr;
    auto services = desktop.services(std::move(panels));
    services.quitOnSignals = [] { QuitSignals::install(); };
    DictationController controller(model, engines, std::move(services));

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

}  // namespace

// Past our own objects, the libraries' exit-time destructors are skipped: Qt Multimedia's sound
// engine ends its connection there while its thread still reads from it.
int main(int argc, char** argv) {
    const int code = run(argc, argv);
    std::fflush(nullptr);
    std::_Exit(code);
}
