// The desktop side of the meeting recorder as test fakes, a scripted recogniser, and a fixture with a
// real meeting store in a temporary folder that runs the recorder in the Qt event loop.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "Kessa/Meetings/MeetingRecorder.h"
#include "Kessa/Platform/FakeSoundServer.h"
#include "app/Meetings/MeetingWindowFixture.h"
#include "support/TestSupport.h"

namespace kessa::test {

class FakeCapture : public RecorderCapture {
  public:
    void pick() override { ++picks; }
    void stop() override { ++stops; }
    void setPageArea(const WindowRect& area) override { pageArea = area; }
    std::optional<std::uint64_t> windowID() const override { return window; }
    std::optional<std::int32_t> pid() const override { return processID; }

    int picks = 0;
    int stops = 0;
    std::optional<WindowRect> pageArea;
    std::optional<std::uint64_t> window = 0x2a00007;
    std::optional<std::int32_t> processID = 4242;
};

class FakeMic : public RecorderMic {
  public:
    explicit FakeMic(ChannelWriter& writer) : writer(writer) {}
    void start() override;
    void stop() override { stopped = true; }
    ChannelWriter& writer;
    bool stopped = false;
    std::optional<std::string> failsWith;
};

// What became of one tap; outlives the tap, which the recorder drops once stopped.
struct TapRecord {
    std::vector<std::uint32_t> streams;
    std::optional<MeetingChannel> channel;
    bool stopped = false;
};

class FakeTap : public RecorderTap {
  public:
    explicit FakeTap(std::shared_ptr<TapRecord> record) : record(std::move(record)) {}
    void start(const std::vector<std::uint32_t>& tapped, ChannelWriter& writer) override;
    void stop() override { record->stopped = true; }
    bool recordsEverything() const override { return everything; }
    std::shared_ptr<TapRecord> record;
    bool everything = false;
    std::optional<std::string> failsWith;
};

class FakeBrowserTab : public RecorderBrowserTab {
  public:
    void prepare(std::function<void(const std::optional<std::string>&)> done) override { prepared = done; }
    // Answers at once, as a tab whose tree is read in no time.
    void check(std::function<void(const std::optional<BrowserTab::Shown>&)> done) override;
    std::function<void(const std::optional<std::string>&)> prepared;
    std::optional<BrowserTab::Shown> shows;
    int checks = 0;
};

// Answers every utterance with the next scripted text (the last one repeats); can hold every call
// until released.
class ScriptedMeetingTranscriber : public Transcriber {
  public:
    std::string modelID() const override { return "scripted"; }
    Transcript transcribe(const std::vector<float>& samples, const std::optional<std::string>& language,
                          const TermsSupplier& terms) override;
    void hold();
    void release();
    int calls() const;
    int waiting() const;

    struct Call {
        size_t samples = 0;
        std::optional<std::string> language;
        bool supplier = false;
        std::vector<std::string> terms;
    };
    std::vector<Call> seen() const;

    std::vector<Transcript> script{Transcript{"hello there", 0.9, {}}};
    std::optional<std::string> failsWith;
    int delayMs = 0;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int waiting_ = 0;
    std::vector<Call> seen_;
};

// A meeting store in a temporary folder and a recorder on fakes.
class RecorderTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the recorder (again), with the parts as the test has set them.
    void makeRecorder();
    // start(), then a pick of a window of `app`; answers the new meeting's id ("" when none began).
    std::string record(const std::string& app = "org.example.call");
    FakeCapture& capture() { return *captures.back(); }
    // The meeting being recorded, stopped, finished and archived.
    void stopAndFinish();
    // A second of loud sound then a second of quiet into a writer: one utterance.
    static void speak(ChannelWriter& writer, int utterances = 1);
    void deliver(const WindowFrame& frame, std::uint64_t host);
    // A frame of a white picture of the given width.
    static WindowFrame pixels(std::optional<TileSet> changed = std::nullopt, int width = 64);
    MeetingRow row(const std::string& meeting);

    std::unique_ptr<TempFolder> folder;
    std::unique_ptr<MeetingStore> store;
    std::shared_ptr<ScriptedMeetingTranscriber> transcriber = std::make_shared<ScriptedMeetingTranscriber>();
    Settings settings;
    std::optional<std::filesystem::path> speakerModels;
    RecorderParts parts;
    std::unique_ptr<MeetingRecorder> recorder;

    std::vector<FakeCapture*> captures;
    std::vector<FakeMic*> mics;
    std::vector<std::shared_ptr<TapRecord>> taps;
    FakeTap* liveTap = nullptr;  // the tap made last
    std::vector<FakeBrowserTab*> tabs;
    std::set<std::uint32_t> streams;
    // Its watches stand for the server's news of new streams (added()).
    FakeSoundServer sound;
    int streamSearches = 0;
    std::function<std::set<std::uint32_t>(int search)> streamsAt;
    std::map<std::string, std::string> names{{"org.example.call", "Example Call"}};
    std::set<std::string> browsers;
    std::vector<ReadLine> lines;
    std::vector<std::string> order;  // what happened, for the order of a beginning and a finish
    std::optional<std::string> micFails;
    // Makes the next taps, each with its record kept in `taps`.
    std::unique_ptr<FakeTap> makeTap();
    MeetingSpeakers::Outcome outcome = MeetingSpeakers::Outcome::found(2);
    int activities = 0;
    int activitiesEnded = 0;
};

}  // namespace kessa::test
