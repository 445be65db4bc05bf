// The controller of meeting recording, one for the whole run: it lets the user pick the meeting's
// window, records both channels and the window into one meeting session, reads frames, follows a
// browser's tab, taps the call's sound, and after the call finds the speakers and archives the audio.
// Confined to the main thread; its published values are properties with change signals.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Kessa/Meetings/AbstractMeetingRecorder.h"
#include "Kessa/Meetings/MainThread.h"
#include "Kessa/Meetings/MeetingAudio.h"
#include "Kessa/Meetings/RecognitionQueue.h"
#include "Kessa/Meetings/RecorderParts.h"
#include "Kessa/Meetings/SoundReturn.h"
#include "KessaCore/Base/SerialQueue.h"
#include "KessaCore/Meetings/Store/MeetingStore.h"
#include "KessaCore/Meetings/Timeline/MeetingSession.h"
#include "KessaCore/Model/Settings.h"
#include "KessaCore/Pipeline/PipelineContracts.h"

namespace kessa {

// Frames handed to the main thread and not yet taken up; shared with the capture's thread.
class FrameCount {
  public:
    bool enter(int limit);
    void leave();
    int count() const;

  private:
    mutable std::mutex lock_;
    int count_ = 0;
};

class MeetingRecorder : public AbstractMeetingRecorder {
    Q_OBJECT

  public:
    using SettingsSource = std::function<Settings()>;
    using SpeakerModelsSource = std::function<std::optional<std::filesystem::path>()>;
    static constexpr std::int64_t kBatchMs = 10000;
    static constexpr int kFramesWaiting = 2;
    static constexpr double kCheckWithinSeconds = 0.5;
    static constexpr int kTapSearches = 30;
    static constexpr const char* kStillRecording = "This meeting is still being recorded.";

    MeetingRecorder(MeetingStore& store, std::shared_ptr<Transcriber> transcriber, SettingsSource settings,
                    SpeakerModelsSource speakerModels, RecorderParts parts, QObject* parent = nullptr);
    ~MeetingRecorder() override;

    MeetingStore& store() override { return store_; }
    std::optional<std::string> name(const std::string& app) const override;

    // Opens the window of a meeting; set by the application shell.
    std::function<void(const std::string& meeting)> openMeeting;

    void start() override;
    void pickAgain() override;
    // `then` runs on the main thread once recording has ended, at once when nothing is recorded.
    void stop(std::function<void()> then = {}) override;
    void recover();
    void applyRetention() override;
    // Refused while the meeting is being recorded or finished.
    void deleteMeeting(const std::string& meeting, DeleteDone then) override;

    // Seconds to whole milliseconds, halves away from zero.
    static std::int64_t ms(double seconds);

    // For tests and the benchmark: waits until the session queue, or the files queue, has run
    // everything handed to it so far.
    void drainSession() { work_.drain(); }
    void drainFiles() { files_.drain(); }
    const RecognitionQueue& recognition() const { return *recognition_; }

  private:
    struct FrameWork;

    void pickWindow();
    void picked(const std::optional<std::string>& app, RecorderCapture* capture);
    void prepared(const std::optional<std::string>& refusal, const std::string& app, RecorderCapture* capture,
                  const std::shared_ptr<RecorderBrowserTab>& tab);
    void refuse(const std::string& text, RecorderCapture* capture);
    void begin(const std::string& app, const std::optional<std::string>& title);
    void abandon(const std::shared_ptr<MeetingSession>& session);
    bool showsWebPages(const std::string& app) const;
    void retireCapture();

    void handle(WindowFrame frame, std::uint64_t host);
    bool tabShowsMeeting(const std::optional<BrowserTab::Shown>& shown, std::uint64_t host, std::int64_t atMs,
                         std::uint64_t checkedAt);
    void windowStopped(const std::optional<std::string>& error, RecorderCapture* capture);
    void gap(GapReason reason, std::int64_t atMs, bool reportError);
    void offerFrame(WindowFrame frame, std::int64_t atMs, const std::string& language);
    std::function<void()> frameJob(std::uint64_t generation);
    void requeueFrame(std::uint64_t generation, int delayMs);
    void dropHeldFrame();

    ChannelWriter::OnUtterance receiver(MeetingChannel channel);
    void transcribe(const UtteranceCutter::Utterance& utterance, double start, double end,
                    MeetingChannel channel);

    void stopped(const std::string& meeting);
    void runWhenFinished();
    void finish(const std::vector<std::string>& meetings);
    void finished(const std::string& meeting, const MeetingSpeakers::Outcome& outcome);
    void tidyAudio(const std::vector<std::string>& meetings);

    void startTap(const std::string& app);
    void tapStreams(const std::set<std::uint32_t>& streams, const std::string& app);
    void watchTap();
    void streamAdded(const std::string& app);
    void tapProblem(const std::string& text);

    // The sound server going away and coming back while a meeting records.
    void watchMic(RecorderMic& mic);
    void followNewStreams(const std::string& app);
    void tapEnded();
    void awaitSound(const std::string& app);
    void soundReturned(const std::string& app);

    MeetingStore& store_;
    std::shared_ptr<Transcriber> transcriber_;
    SettingsSource settings_;
    SpeakerModelsSource speakerModels_;
    RecorderParts parts_;

    bool toldWhyNoSpeakers_ = false;
    bool toldSoundFailure_ = false;
    bool toldRecordsEverything_ = false;

    std::shared_ptr<MainThread> main_;
    std::shared_ptr<MeetingSession> session_;
    MeetingTime time_;
    std::shared_ptr<RecorderCapture> capture_;
    std::vector<std::shared_ptr<RecorderCapture>> retired_;
    std::unique_ptr<RecorderMic> mic_;
    std::unique_ptr<RecorderTap> tap_;
    std::map<MeetingChannel, std::shared_ptr<ChannelWriter>> writers_;
    std::shared_ptr<CountingGroup> transcriptions_;
    std::unique_ptr<RecorderActivity> activity_;
    int tapAttempts_ = 0;
    std::optional<std::int32_t> tapPid_;
    struct TapWatch {
        RecorderTap* tap = nullptr;
        std::set<std::uint32_t> streams;
        std::string app;
    };
    TapWatch watch_;
    QTimer watchTimer_;
    std::unique_ptr<SoundServer::Watch> streamWatch_;
    // The call-sound warning of this recording, cleared when it ends.
    std::optional<std::string> tapProblem_;
    // The microphone's warning, cleared when it records again.
    std::optional<std::string> micProblem_;
    SoundReturn soundBack_{[this] { return !parts_.soundServerReachable || parts_.soundServerReachable(); }};
    std::shared_ptr<RecorderBrowserTab> browserTab_;
    std::shared_ptr<RecorderBrowserTab> preparing_;
    // The tab whose check runs now; frames that come meanwhile are not recorded.
    std::shared_ptr<RecorderBrowserTab> checking_;
    struct Check {
        std::uint64_t host = 0;
        bool meeting = false;
    };
    std::optional<Check> lastCheck_;
    bool inOtherTab_ = false;
    bool preparingTab_ = false;
    std::shared_ptr<FrameCount> waiting_;
    std::shared_ptr<FrameWork> frames_;
    std::vector<std::function<void()>> whenFinished_;
    std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);

    // Last: their threads stop first and may still hand work to the queues above them.
    SerialQueue files_;
    SerialQueue work_;
    std::unique_ptr<RecognitionQueue> recognition_;
};

}  // namespace kessa
