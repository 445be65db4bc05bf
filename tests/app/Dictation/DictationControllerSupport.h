// The dictation controller on fake desktop services: scripted engines, a hand-advanced clock, a
// front window and accessibility tree set up by the test, a microphone fed by the test.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "Kessa/Dictation/ClipboardWatcher.h"
#include "Kessa/Dictation/DictationController.h"
#include "Kessa/Platform/FakeAudioCapture.h"
#include "Kessa/Platform/FakeClipboardChanges.h"
#include "Kessa/Platform/FakeDesktop.h"
#include "Kessa/Platform/FakeGlobalKeys.h"
#include "Kessa/Platform/FakeOutputSink.h"
#include "Kessa/Platform/FakeSoundEffect.h"
#include "Kessa/Recorder/OverlayPanels.h"
#include "Kessa/Shell/QuitSignals.h"
#include "KessaCore/Model/ModeStore.h"
#include "app/Shell/ShellTestSupport.h"
#include "support/TestSupport.h"

namespace kessa::test {

// The overlay's panels without the recorder's window, for tests that look at the state.
inline DictationPanels switcherPanelOnly() {
    auto panels = overlayPanels();
    panels.recorder = nullptr;
    return panels;
}

// Timers that fire only when the test moves the clock.
class FakeClock final : public ControllerClock {
  public:
    Clock::time_point now() const override { return now_; }
    std::unique_ptr<Timer> after(std::chrono::milliseconds delay, std::function<void()> work) override {
        auto entry = std::make_shared<Entry>(Entry{now_ + delay, delay, std::move(work)});
        entries_.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    // Moves the clock and runs every timer that falls due, earliest first.
    void advance(std::chrono::milliseconds by) {
        now_ += by;
        for (;;) {
            std::shared_ptr<Entry> next;
            for (const auto& entry : entries_) {
                if (entry->live && entry->due <= now_ && (!next || entry->due < next->due)) next = entry;
            }
            if (!next) break;
            next->live = false;
            auto work = next->work;
            work();
        }
    }
    // The delays of the timers still armed.
    std::vector<std::chrono::milliseconds> armed() const {
        std::vector<std::chrono::milliseconds> delays;
        for (const auto& entry : entries_) {
            if (entry->live) delays.push_back(entry->delay);
        }
        return delays;
    }

  private:
    struct Entry {
        Clock::time_point due;
        std::chrono::milliseconds delay;
        std::function<void()> work;
        bool live = true;
    };
    class Handle final : public Timer {
      public:
        explicit Handle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
        ~Handle() override { cancel(); }
        void cancel() override { entry_->live = false; }

      private:
        std::shared_ptr<Entry> entry_;
    };

    Clock::time_point now_ = Clock::now();
    std::vector<std::shared_ptr<Entry>> entries_;
};

// The engines' continuations on the Qt loop, their long work on threads joined at the end.
class LoopScheduler final : public EngineScheduler {
  public:
    ~LoopScheduler() override {
        for (auto& thread : threads_) thread.join();
    }
    void onMain(std::function<void()> work) override {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
    }
    void inBackground(std::function<void()> work) override { threads_.emplace_back(std::move(work)); }
    std::unique_ptr<Timer> after(std::chrono::seconds, std::function<void()>) override {
        return std::make_unique<Idle>();
    }

  private:
    struct Idle final : Timer {
        void cancel() override {}
    };
    std::vector<std::thread> threads_;
};

// A door the test opens; waiters block until it is open.
class Door {
  public:
    void close() {
        std::lock_guard lock(lock_);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard lock(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [this] { return open_; });
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = true;
};

class ScriptedTranscriber final : public Transcriber {
  public:
    std::string modelID() const override { return "scripted-speech"; }
    Transcript transcribe(const std::vector<float>& samples, const std::optional<std::string>&,
                          const TermsSupplier&) override {
        door.pass();
        std::lock_guard lock(lock_);
        ++calls;
        heard.push_back(samples);
        if (failure) throw Error(*failure);
        return next;
    }
    void say(std::string text, std::vector<VocabularyBoost::Proposal> proposals = {}) {
        std::lock_guard lock(lock_);
        next = Transcript{std::move(text), 0.9, std::move(proposals)};
    }

    Door door;
    std::mutex lock_;
    Transcript next{"hello there", 0.9, {}};
    std::optional<std::string> failure;
    int calls = 0;
    std::vector<std::vector<float>> heard;
};

class ScriptedRewriter final : public Rewriter {
  public:
    std::string modelID() const override { return "qwen3-scripted"; }
    bool isReady() const override { return true; }
    std::string rewrite(const Prompt&, std::stop_token) override { return "Hello there."; }
};

class ScriptedSpeech final : public SpeechEngine {
  public:
    explicit ScriptedSpeech(std::shared_ptr<ScriptedTranscriber> transcriber)
        : transcriber_(std::move(transcriber)) {}
    void load() override {}
    bool isLoaded() const override { return true; }
    std::shared_ptr<Transcriber> transcriber() override { return transcriber_; }
    std::vector<std::string> supportedLanguages() const override { return {"en"}; }
    std::optional<RecogniserInfo> recogniser() const override {
        return RecogniserInfo{"Scripted recogniser", true, false, {}, {}, true};
    }

  private:
    std::shared_ptr<ScriptedTranscriber> transcriber_;
};

class ScriptedLanguage final : public LanguageEngine {
  public:
    void load(const std::filesystem::path&, const std::string&) override { ready = true; }
    void warm(const std::string&) override {}
    void unload() override { ready = false; }
    bool isReady() const override { return ready; }
    std::shared_ptr<Rewriter> rewriter() override { return ready ? rewriter_ : nullptr; }

    std::atomic<bool> ready = false;

  private:
    std::shared_ptr<Rewriter> rewriter_ = std::make_shared<ScriptedRewriter>();
};

// The fake tree, with trust prompts counted and the page address held back until the test lets it go.
class GatedAccessibility final : public Accessibility {
  public:
    FakeAccessibility tree;
    Door urlDoor;
    bool trusted = true;
    int prompts = 0;

    bool isTrusted(bool prompt) override {
        if (prompt) ++prompts;
        return trusted;
    }
    std::optional<AccessibleElement> focusedElement(int32_t pid) override { return tree.focusedElement(pid); }
    std::optional<AccessibleElement> trackedFocus(int32_t pid) override { return tree.trackedFocus(pid); }
    std::optional<bool> hasFocus(const AccessibleElement& element) override { return tree.hasFocus(element); }
    std::optional<AccessibleElement> focusedWindow(int32_t pid) override { return tree.focusedWindow(pid); }
    std::optional<AccessibleElement> windowOf(const AccessibleElement& element) override {
        return tree.windowOf(element);
    }
    std::optional<std::string> attribute(const AccessibleElement& element,
                                         AccessibleAttribute which) override {
        return tree.attribute(element, which);
    }
    std::optional<std::vector<AccessibleElement>> children(
        const AccessibleElement& element, size_t limit,
        std::optional<std::chrono::steady_clock::time_point> deadline) override {
        return tree.children(element, limit, deadline);
    }
    std::optional<std::string> documentURL(const AccessibleElement& window) override {
        urlDoor.pass();
        return tree.documentURL(window);
    }
};

// A keyboard with the ANSI letters where their codes say.
class AnsiLayout final : public KeyboardLayout {
  public:
    std::optional<std::string> character(std::uint16_t keyCode) const override {
        switch (keyCode) {
            case 9:
                return "v";
            case 40:
                return "k";
            case 49:
                return " ";
            default:
                return std::nullopt;
        }
    }
};

inline Mode testMode(std::string key, ModePreset preset) {
    Mode mode;
    mode.key = key;
    mode.name = "Mode " + key;
    mode.preset = preset;
    mode.iconName = key + ".icon";
    return mode;
}

class ControllerTest : public ::testing::Test {
  public:
    static constexpr int32_t kTargetPid = 4242;

    ControllerTest() {
        home.prepare();
        modes = {testMode("plain", ModePreset::voiceToText), testMode("other", ModePreset::voiceToText),
                 testMode("chat", ModePreset::message)};
        modes[2].languageModelID = "qwen3-0.6b";
        settings.activeModeKey = "plain";
        settings.clipboard = ClipboardBehavior::replace;
        sink.defaultName = "speakers";
        sink.sinks["speakers"] = {std::vector<std::uint32_t>{OutputSink::kNormalVolume}, false};
        keys.onPaste = [this] { clipboard.fetchOffered(); };
        focusTarget();
    }

    ~ControllerTest() override {
        transcriber->door.open();
        access->urlDoor.open();
        installDoor.open();
        controller.reset();
        // Tasks still reading or saving hold the fakes and the folder; let them end first.
        settle(100);
    }

    // The target window in front with its text field focused.
    void focusTarget() {
        front.app = FrontApplication{kTargetPid, "kessa-paste-target", "Target", 77};
        if (window < 0) {
            window = access->tree.add(-1, {{AccessibleAttribute::role, "frame"}});
            field = access->tree.add(window, {{AccessibleAttribute::role, "text"}});
            other = access->tree.add(window, {{AccessibleAttribute::role, "text"}});
        }
        access->tree.setFocus(kTargetPid, field, window);
    }

    void build() {
        model = std::make_unique<KessaModel>(home, settings, modes);
        Engines::Parts parts;
        parts.makeSpeech = [this](const LocalModels&) {
            return std::make_shared<ScriptedSpeech>(transcriber);
        };
        parts.language = language;
        parts.scheduler = scheduler;
        parts.installer = [this](const LocalModels&,
                                 const std::function<void(const std::string&, double)>& progress) {
            progress("Downloading", 0.427);
            installDoor.pass();
        };
        engines = std::make_unique<Engines>(home, RewriteModel::fast(), parts);
        auto fakeCapture = std::make_unique<FakeAudioCapture>();
        fakeCapture->listing.sources = {{1, "mic", "Microphone", false}};
        fakeCapture->listing.defaultSource = "mic";
        capture = fakeCapture.get();
        controller = std::make_unique<DictationController>(
            *model, *engines,
            DictationController::Services{front, access, globalKeys, std::move(fakeCapture),
                                          FakeSoundEffect::maker(sounds), sink, clipboard, watcher, keys,
                                          layout, clock, switcherPanelOnly(),
                                          [] { QuitSignals::install(); }});
    }

    void speak(std::size_t samples = 16000) { ASSERT_TRUE(capture->feed(std::vector<float>(samples, 0.1f))); }

    RecorderState::Phase::Kind kind() { return controller->state().phase().kind; }
    std::optional<RecorderState::Result> card() { return controller->state().phase().result; }

    // Runs the loop until the dictation has left processing.
    bool processed() {
        return waitUntil([this] { return kind() != RecorderState::Phase::Kind::processing; });
    }
    // One dictation from key to card.
    void dictate(std::size_t samples = 16000) {
        controller->toggle();
        speak(samples);
        controller->toggle();
        ASSERT_TRUE(processed());
    }
    std::vector<RecordingMeta> saved(std::size_t count = 1) {
        EXPECT_TRUE(waitUntil([&] { return model->recordings().size() >= count; }));
        return model->recordings();
    }
    int plays(const std::string& cue) const {
        return static_cast<int>(std::count(sounds->begin(), sounds->end(), cue + " play"));
    }
    bool cancelRegistered() {
        return controller->hotkeys().hotKeys().contains(HotkeyMonitor::Action::cancelRecording());
    }

    TempFolder folder;
    KessaHome home{folder.path()};
    std::vector<Mode> modes;
    Settings settings;
    FakeFrontWindow front;
    std::shared_ptr<GatedAccessibility> access = std::make_shared<GatedAccessibility>();
    int window = -1, field = -1, other = -1;
    FakeGlobalKeys globalKeys;
    FakeAudioCapture* capture = nullptr;
    std::shared_ptr<FakeSoundEffect::Calls> sounds = std::make_shared<FakeSoundEffect::Calls>();
    FakeOutputSink sink;
    FakeClipboard clipboard;
    FakeClipboardChanges clipboardChanges;
    ClipboardWatcher watcher{clipboardChanges};
    FakeSyntheticKeys keys;
    AnsiLayout layout;
    FakeClock clock;
    Door installDoor;
    std::shared_ptr<ScriptedTranscriber> transcriber = std::make_shared<ScriptedTranscriber>();
    std::shared_ptr<ScriptedLanguage> language = std::make_shared<ScriptedLanguage>();
    std::shared_ptr<LoopScheduler> scheduler = std::make_shared<LoopScheduler>();
    std::unique_ptr<KessaModel> model;
    std::unique_ptr<Engines> engines;
    std::unique_ptr<DictationController> controller;
};

}  // namespace kessa::test
