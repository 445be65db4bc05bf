// The whole road on the desktop session: keys pressed by X key code, speech played into the virtual
// microphone, the dictation host's controller on the real services, the paste target in front. No
// timings are asserted here.
#include <gtest/gtest.h>
#include <signal.h>

#include <QClipboard>
#include <QGuiApplication>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "Kessa/Platform/PulseAudioCapture.h"
#include "KessaCore/Audio/WAV.h"
#include "KessaCore/TextRules/InsertionFit.h"
#include "KessaCore/TextRules/WordErrorRate.h"
#include "desktop/DictationHostProcess.h"
#include "engines/Speech/SpeechSamples.h"
#include "platform/Dictation/SoundSession.h"
#include "platform/PasteTargetProcess.h"
#include "support/TestSupport.h"
#include "support/XTestKeys.h"

namespace kessa::test {
namespace {

using namespace std::chrono_literals;

constexpr unsigned kControlL = 37, kAltL = 64, kSpace = 65, kSuperR = 134, kEscape = 9;
// The microphone's rate: the speech is played into it as recorded.
constexpr int kSpeechRate = 16000;
const std::string kSentence = "please send the report to the team before friday";

// What the speakers play, heard on their monitor.
class Listener {
  public:
    Listener() {
        capture_.start("speakers.monitor", [this](std::span<const float> chunk) {
            std::lock_guard guard(lock_);
            for (float sample : chunk) loud_ += std::fabs(sample) > 0.02f;
        });
    }
    ~Listener() { capture_.stop(); }
    std::size_t loudSamples() {
        std::lock_guard guard(lock_);
        return loud_;
    }

  private:
    PulseAudioCapture capture_;
    std::mutex lock_;
    std::size_t loud_ = 0;
};

bool sinkMuted() {
    return pactl({"get-sink-mute", "speakers"}).find("yes") != std::string::npos;
}

class DictationEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        enterSoundSession();
        pactl({"set-sink-mute", "speakers", "0"});
        pactl({"set-sink-volume", "speakers", "100%"});
        feeder = std::make_unique<Feeder>("vmic", kSpeechRate, Feeder::kSpeechLatencyMs);
        settings = DictationHostProcess::baseSettings();
    }
    void TearDown() override {
        if (!HasFailure() || !host) return;
        for (const auto& line : host->lines()) std::fprintf(stderr, "host: %s\n", line.toUtf8().constData());
    }

    void start(const QStringList& targetArguments = {}) {
        target = std::make_unique<PasteTargetProcess>(targetArguments);
        host = std::make_unique<DictationHostProcess>(home, settings);
        target->command("raise");
        ASSERT_TRUE(waitUntilFront(target->pid(), 10000));
        target->command("set ");
    }

    void press(unsigned key) {
        ASSERT_TRUE(sendKey(key, true));
        runFor(30ms);
    }
    void release(unsigned key) {
        ASSERT_TRUE(sendKey(key, false));
        runFor(30ms);
    }
    // The default toggle, Ctrl+Alt+Space.
    void toggleKeys() {
        press(kControlL);
        press(kAltL);
        press(kSpace);
        release(kSpace);
        release(kAltL);
        release(kControlL);
    }
    // Plays the words into the microphone and waits until they have played out: the queue hands them
    // on ahead of the sink by the feeder's lead.
    void speak(const std::string& words) {
        // A little quiet first: the microphone's stream takes a moment to open.
        feeder->queue(joined({test::silence(0.4), test::speak(words), test::silence(0.2)}));
        ASSERT_TRUE(runUntil([&] { return feeder->queueEmpty(); }, 30s));
        runFor(feeder->lead() + 200ms);
    }
    void silence(std::chrono::milliseconds length) {
        feeder->queue(
            std::vector<float>(static_cast<std::size_t>(length.count() * kSpeechRate / 1000), 0.0f));
        ASSERT_TRUE(runUntil([&] { return feeder->queueEmpty(); }, 30s));
        runFor(feeder->lead());
    }
    bool waitForPhase(const QString& prefix, std::size_t after = 0) {
        return host->waitForLine("phase " + prefix, 60s, after);
    }
    // The text the target got, once it has changed.
    QString pasted() {
        EXPECT_TRUE(runUntil([&] { return !target->text().isEmpty(); }, 30s));
        return target->text();
    }
    void expectClose(const QString& text) {
        const double rate = WordErrorRate::rate(kSentence, text.toStdString(), true);
        EXPECT_LE(rate, 0.5) << text.toStdString();
    }
    std::vector<RecordingMeta> savedRecords(std::size_t count) {
        EXPECT_TRUE(runUntil([&] { return host->records().size() >= count; }, 30s));
        return host->records();
    }

    TempFolder folder;
    KessaHome home{folder.path() / "home"};
    Settings settings;
    std::unique_ptr<Feeder> feeder;
    std::unique_ptr<PasteTargetProcess> target;
    std::unique_ptr<DictationHostProcess> host;
};

TEST_F(DictationEndToEndTest, PushToTalkPutsTheSentenceIntoTheField) {
    start();
    press(kSuperR);
    ASSERT_TRUE(waitForPhase("recording"));
    speak(kSentence);
    release(kSuperR);
    ASSERT_TRUE(waitForPhase("result pasted"));
    const QString text = pasted();
    expectClose(text);

    // The saved record and its audio tell the same story.
    const auto records = savedRecords(1);
    ASSERT_EQ(records.size(), 1U);
    const auto& record = records.front();
    // The record keeps the text as said; the field, empty before, got it fitted to a sentence's start.
    EXPECT_EQ(QString::fromStdString(InsertionFit::fitted(record.finalText, "")), text);
    EXPECT_EQ(record.modeKey, "voice-to-text");
    EXPECT_EQ(record.appName, "kessa-paste-target");
    EXPECT_EQ(record.outcome.kind, Outcome::Kind::plain);
    EXPECT_EQ(record.recogniser, "PocketSphinx");
    const auto audio = WAV::decode(readFile(home.recordings() / record.id / "output.wav"));
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->sampleRate, 16000);
    EXPECT_EQ(static_cast<std::int64_t>(audio->samples.size()) * 1000 / 16000, record.duration);
    EXPECT_GT(record.duration, 2000);
}

TEST_F(DictationEndToEndTest, TheToggleShortcutStartsAndStops) {
    start();
    toggleKeys();
    ASSERT_TRUE(waitForPhase("recording"));
    speak(kSentence);
    toggleKeys();
    ASSERT_TRUE(waitForPhase("result pasted"));
    expectClose(pasted());
}

TEST_F(DictationEndToEndTest, AQuickTapLatchesAndTheNextPressStops) {
    start();
    press(kSuperR);
    release(kSuperR);
    ASSERT_TRUE(waitForPhase("recording"));
    speak(kSentence);
    EXPECT_EQ(host->phase(), "recording");
    press(kSuperR);
    ASSERT_TRUE(waitForPhase("processing"));
    release(kSuperR);
    ASSERT_TRUE(waitForPhase("result pasted"));
    expectClose(pasted());
}

TEST_F(DictationEndToEndTest, EscapeDiscardsAndRestoresTheOutput) {
    settings.soundWhileRecording = SoundWhileRecording::mute;
    start();
    toggleKeys();
    ASSERT_TRUE(waitForPhase("recording"));
    ASSERT_TRUE(runUntil([] { return sinkMuted(); }, 10s));
    speak("this will be thrown away");
    const auto before = host->lines().size();
    press(kEscape);
    release(kEscape);
    ASSERT_TRUE(waitForPhase("idle", before));
    EXPECT_TRUE(runUntil([] { return !sinkMuted(); }, 10s));
    runFor(500ms);
    EXPECT_TRUE(host->records().empty());
    EXPECT_TRUE(target->text().isEmpty());
}

TEST_F(DictationEndToEndTest, SilenceGivesTheNoVoiceCardAndARecord) {
    start();
    press(kSuperR);
    ASSERT_TRUE(waitForPhase("recording"));
    silence(1500ms);
    release(kSuperR);
    ASSERT_TRUE(waitForPhase("noVoice"));
    const auto records = savedRecords(1);
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records.front().outcome.kind, Outcome::Kind::noVoice);
    EXPECT_TRUE(std::filesystem::exists(home.recordings() / records.front().id / "output.wav"));
}

TEST_F(DictationEndToEndTest, AnotherWindowInFrontGetsNothingAndTheClipboardStays) {
    start();
    target->command("copy words the user copied");
    ASSERT_TRUE(runUntil([] { return !QGuiApplication::clipboard()->text().isEmpty(); }, 5s));
    const QString clipboard = QGuiApplication::clipboard()->text();
    PasteTargetProcess other;  // comes to the front
    press(kSuperR);
    ASSERT_TRUE(waitForPhase("recording"));
    speak(kSentence);
    target->command("raise");
    ASSERT_TRUE(waitUntilFront(target->pid(), 10000));
    release(kSuperR);
    ASSERT_TRUE(waitForPhase("result"));
    EXPECT_TRUE(host->phase().startsWith("result unpasted")) << host->phase().toStdString();
    runFor(500ms);
    EXPECT_TRUE(other.text().isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), clipboard);
}

TEST_F(DictationEndToEndTest, ATerminalGetsControlShiftV) {
    start({"--terminal"});
    press(kSuperR);
    ASSERT_TRUE(waitForPhase("recording"));
    speak(kSentence);
    release(kSuperR);
    ASSERT_TRUE(waitForPhase("result pasted"));
    expectClose(pasted());
}

TEST_F(DictationEndToEndTest, MutingKeepsTheStartCueAndEndsWithTheRecording) {
    settings.soundWhileRecording = SoundWhileRecording::mute;
    settings.soundVolume = 1.0;
    start();
    Listener listener;
    // The cue sounds are decoded in the background after launch; a loaded machine takes a while.
    runFor(2s);
    press(kSuperR);
    ASSERT_TRUE(waitForPhase("recording"));
    ASSERT_TRUE(runUntil([] { return sinkMuted(); }, 10s));
    // The cue is 0.15 s: most of its 2,400 samples at 16 kHz are loud.
    EXPECT_GT(listener.loudSamples(), 1200U);
    speak(kSentence);
    release(kSuperR);
    ASSERT_TRUE(waitForPhase("result"));
    EXPECT_FALSE(sinkMuted());
}

TEST_F(DictationEndToEndTest, SigtermDuringARecordingLeavesTheOutputOn) {
    settings.soundWhileRecording = SoundWhileRecording::mute;
    start();
    press(kSuperR);
    ASSERT_TRUE(waitForPhase("recording"));
    ASSERT_TRUE(runUntil([] { return sinkMuted(); }, 10s));
    ASSERT_EQ(::kill(static_cast<pid_t>(host->pid()), SIGTERM), 0);
    ASSERT_TRUE(host->waitForExit(10s));
    release(kSuperR);
    EXPECT_FALSE(sinkMuted());
    EXPECT_TRUE(host->records().empty());
}

}  // namespace
}  // namespace kessa::test
