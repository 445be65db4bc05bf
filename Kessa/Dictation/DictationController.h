// Runs dictations: from the key that starts one through the microphone, the context reading, the
// pipeline and the delivery of the text to the result card and the saved record; also the keys and
// overlay buttons that drive it, settings changes, reprocessing and model installation. One lives on
// the main thread for the whole run; it is the only writer of the recorder state.
#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kessa/Dictation/ContextCollector.h"
#include "Kessa/Dictation/ControllerClock.h"
#include "Kessa/Dictation/Destination.h"
#include "Kessa/Dictation/DictationPanels.h"
#include "Kessa/Dictation/HotkeyMonitor.h"
#include "Kessa/Dictation/MicRecorder.h"
#include "Kessa/Dictation/ModeSwitcher.h"
#include "Kessa/Dictation/OutputVolume.h"
#include "Kessa/Dictation/Paster.h"
#include "Kessa/Dictation/RecorderActions.h"
#include "Kessa/Dictation/RecorderState.h"
#include "Kessa/Dictation/SoundPlayer.h"
#include "Kessa/Dictation/StatusDot.h"
#include "Kessa/Engines/Engines.h"
#include "Kessa/Platform/Clipboard.h"
#include "Kessa/Platform/KeyboardLayout.h"
#include "Kessa/Platform/OutputSink.h"
#include "Kessa/State/KessaModel.h"
#include "Kessa/State/WindowSection.h"
#include "KessaCore/History/RecordingMeta.h"
#include "KessaCore/Pipeline/DeadlineRace.h"
#include "KessaCore/Pipeline/SessionGate.h"

namespace kessa {

class ClipboardWatcher;

class DictationController : public QObject {
    Q_OBJECT

  public:
    using Clock = ControllerClock::Clock;

    // A push-to-talk release sooner than this after its press latches the recording.
    static constexpr std::chrono::milliseconds kLatchWithin{300};
    // Cancel asks first once the recording is longer than this.
    static constexpr std::chrono::seconds kConfirmCancelAfter{30};
    static constexpr std::chrono::milliseconds kSiteSearchWait{300};
    static constexpr std::chrono::milliseconds kClosePasted{1200};
    static constexpr std::chrono::milliseconds kClosePastedWithScreen{3500};
    static constexpr std::chrono::milliseconds kCloseCopied{2500};
    static constexpr std::chrono::milliseconds kCloseNoVoice{1500};
    // The start cue's 0.15 s and the cue stream's latency: muting sooner silences the cue still queued
    // in the sound server.
    static constexpr std::chrono::milliseconds kStartCuePlayOut{350};
    static constexpr int kSampleRate = 16000;

    static constexpr const char* kInstallingPrefix = "The models are still installing (";
    static constexpr const char* kInstallingSuffix = "%). Dictation starts once they are ready.";
    static constexpr const char* kFailed = "The dictation failed.";
    static constexpr const char* kOwnWindowNote =
        "Kessa does not paste into its own windows. The text is here to copy.";
    static constexpr const char* kCopiedNote = "The text is on the clipboard.";
    static constexpr const char* kFocusMovedNote =
        "The focus moved or could not be confirmed, so nothing was pasted. The text is here to copy.";
    static constexpr const char* kFocusMovedReason = "not pasted: focus moved or unknown";
    // Followed by why the save failed, ahead of the card's other notes (the log keeps the whole error);
    // the text stays on the card to copy.
    static constexpr const char* kNotSavedNote = "Not saved: ";
    // A save that found the disk full, told in place of the file's error.
    static constexpr const char* kDiskFullNote = "Not kept in History: the disk is full.";
    // The card of a dictation that was not kept closes after this; History and Home keep saying so.
    static constexpr std::chrono::milliseconds kCloseNotKept{8000};
    static constexpr const char* kNotKeptProblem = "Your last dictation was ";
    static constexpr const char* kAudioGone = "The audio of that recording is no longer on disk.";

    // The desktop the controller works on; borrowed for the controller's life.
    struct Services {
        FrontWindow& frontWindow;
        std::shared_ptr<Accessibility> accessibility;
        GlobalKeys& globalKeys;
        std::unique_ptr<AudioCapture> capture;
        SoundEffectMaker makeSound;
        OutputSink& outputSink;
        Clipboard& clipboard;
        ClipboardWatcher& clipboardWatcher;
        SyntheticKeys& syntheticKeys;
        const KeyboardLayout& layout;
        ControllerClock& clock;
        // The floating overlay and the mode switcher's list; none for tests that only look at the state.
        DictationPanels panels;
        // Lets the signals that end the program (SIGTERM and the like) end it through the event loop, so
        // a recording is dropped and the output put back on the way out; none leaves them alone.
        std::function<void()> quitOnSignals;
    };

    DictationController(KessaModel& model, Engines& engines, Services services, QObject* parent = nullptr);
    ~DictationController() override;

    // Set by the application after construction: the tray item's dot.
    StatusDot* statusItem = nullptr;
    std::function<void(WindowSection)> openWindow;
    std::function<void(const std::string&)> ownWindowText;

    // One dictation.
    void start(bool latched, const std::optional<Mode>& override);
    void stop();
    void discard(bool sound);
    void showResult(const RecorderState::Result& result);
    void showError(const std::string& text);
    void scheduleClose(std::chrono::milliseconds after);
    void close();
    // `shown` is the card on screen for this dictation: a failed save is added to its note.
    void save(const RecordingMeta& record, const std::vector<float>& samples,
              std::optional<RecorderState::Result> shown = std::nullopt);
    void saveFailed(const RecorderState::Result& shown, const std::string& reason, bool diskFull = false);
    // What the main window's problem bar says of a dictation that was delivered and not kept.
    static std::string notKeptProblem(const RecorderState::Result& shown, const std::string& why,
                                      bool diskFull);
    void restoreOutput();
    // The program is ending: a recording is dropped and the output's volume put back.
    void quitting();

    // Keys, buttons and settings.
    void toggle();
    void handle(HotkeyMonitor::Action action);
    // `at`: when the key changed, by the key source's clock. A press and release that reach a held-up
    // main thread together are told apart by it; without it the time of handling counts.
    void pushToTalk(bool down, std::optional<GlobalKeys::KeyTime> at = std::nullopt);
    void pushToTalkInterrupted();
    void cancel();
    void resume();
    void escape();
    void toggleSize();
    void openSwitcher(bool held);
    void pickMode(const Mode& mode);
    void switcherClosed();
    void show(const Engines::Status& status);
    void applySettings();
    static std::vector<std::string> stopKeys(const Settings& settings, const KeyCharacter& characters);

    // For the application.
    void showActiveMode();
    void selectMode(const std::string& key);
    void selectInput(const std::optional<std::string>& uid);
    void previewSound(SoundPlayer::Cue cue);
    void startEngines();
    // The name of the recogniser the engines run; empty when none is known.
    std::string recogniserName() const;
    void installModels();
    // Runs the old record's audio again with the mode; `done` gets the new record, or nothing when the
    // audio is unreadable. Runs on the main thread between its waits.
    void reprocess(const RecordingMeta& old, const Mode& mode,
                   std::function<void(std::optional<RecordingMeta>)> done = {});

    bool isRecording() const;
    std::optional<std::string> ownerName() const;
    std::optional<Mode> activeMode() const;
    const Settings& settings() const { return model_.settings(); }
    const std::vector<Mode>& modes() const { return model_.modes(); }

    RecorderState& state() { return state_; }
    const RecorderActions& actions() const { return actions_; }
    ModeSwitcher& switcher() { return switcher_; }
    HotkeyMonitor& hotkeys() { return hotkeys_; }
    SessionGate& gate() { return gate_; }
    const std::optional<Mode>& mode() const { return mode_; }
    bool latched() const { return latched_; }
    // Whether the output is changed now, or a change waits for the start cue.
    bool outputChangePending() const { return pendingOutput_ != nullptr; }
    // The overlay's window; none when the services asked for no panel.
    QObject* panel() const { return panel_.get(); }

    // The record of a finished dictation or a reprocessing; the rewriter's model is named only when the
    // result carries a prompt, the recogniser when it is known.
    static RecordingMeta record(const PipelineResult& result, const Mode& mode, RecordingMeta::Date date,
                                const std::string& rewriterModelID, const std::string& recogniser = {});
    // The full name of the user: the first field of the passwd entry's comment.
    static std::optional<std::string> systemUserName();

  signals:
    // The engines' status changed: a model loaded, failed, or is being installed.
    void enginesChanged();

  private:
    void startCollecting(const SessionID& session, const std::optional<Destination>& target,
                         const std::optional<Mode>& mode);
    void useForThisDictation(const Mode& mode);
    void process(const SessionID& session, std::vector<float> samples, Settings settings,
                 std::optional<Destination> destination, std::optional<std::string> copied,
                 std::optional<Task<std::optional<Mode>>> siteSearch);
    void runPipeline(const SessionID& session, std::vector<float> samples, Settings settings,
                     std::optional<Destination> destination, std::optional<std::string> copied);
    void finish(const SessionID& session, PipelineResult result, std::vector<float> samples, Mode mode,
                std::optional<Destination> destination);
    // Pastes, copies or keeps the text on the card, as the settings, the mode and the destination ask;
    // `end` closes the session once the delivery is known.
    void deliver(const SessionID& session, const PipelineResult& result, const std::vector<float>& samples,
                 RecordingMeta meta, const Mode& mode, std::optional<Destination> destination,
                 std::function<void()> end);
    void delivered(const SessionID& session, const PipelineResult& result, const std::vector<float>& samples,
                   RecordingMeta meta, Paster::Result delivery, std::vector<std::string> notes);
    void setStatus(StatusDot::Status status);
    void setCancelEnabled(bool enabled);
    void applyOutputChange();
    void cancelPendingOutput();
    // Runs work on the main thread later, unless the controller is gone by then; callable from any thread.
    using Post = std::function<void(std::function<void()>)>;
    Post poster() const;
    Paster::Services pasterServices();

    KessaModel& model_;
    Engines& engines_;
    Services services_;
    RecorderState state_;
    RecorderActions actions_;
    ModeSwitcher switcher_;
    SessionGate gate_;
    MicRecorder mic_;
    SoundPlayer sounds_;
    HotkeyMonitor hotkeys_;
    OutputVolume output_;
    std::unique_ptr<QObject> panel_;
    std::optional<OutputVolume::Saved> savedOutput_;
    std::unique_ptr<ControllerClock::Timer> pendingOutput_;
    std::optional<SessionID> session_;
    std::optional<Destination> destination_;
    std::optional<Mode> mode_;
    std::shared_ptr<ContextCollector> collector_;
    std::optional<Task<std::optional<Mode>>> siteActivation_;
    bool modeChosenByOwner_ = false;
    Clock::time_point recordingStarted_;
    // The push-to-talk press not yet let go: when it was handled, and when the key changed by the key
    // source's clock where it says.
    struct Press {
        Clock::time_point handled;
        std::optional<GlobalKeys::KeyTime> at;
    };
    std::optional<Press> pushToTalkPressed_;
    bool latched_ = false;
    std::unique_ptr<ControllerClock::Timer> closeTask_;
    // Main thread only: down once the controller is gone, so late posts do nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kessa
