#include "app/Meetings/RecorderFakes.h"

#include <QThread>
#include <chrono>
#include <thread>

#include "KessaCore/Base/Error.h"

namespace kessa::test {

void FakeMic::start() {
    if (failsWith) throw Error(*failsWith);
}

void FakeTap::start(const std::vector<std::uint32_t>& tapped, ChannelWriter& into) {
    record->streams = tapped;
    record->channel = into.channel();
    if (failsWith) throw Error(*failsWith);
}

void FakeBrowserTab::check(std::function<void(const std::optional<BrowserTab::Shown>&)> done) {
    ++checks;
    done(shows);
}

Transcript ScriptedMeetingTranscriber::transcribe(const std::vector<float>& samples,
                                           const std::optional<std::string>& language,
                                           const TermsSupplier& terms) {
    std::vector<std::string> supplied;
    if (terms) supplied = terms();
    std::unique_lock lock(mutex_);
    seen_.push_back({samples.size(), language, static_cast<bool>(terms), std::move(supplied)});
    const size_t index = seen_.size() - 1;
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    --waiting_;
    const auto delay = delayMs;
    lock.unlock();
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    std::lock_guard again(mutex_);
    if (failsWith) throw Error(*failsWith);
    return script[std::min(index, script.size() - 1)];
}

void ScriptedMeetingTranscriber::hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void ScriptedMeetingTranscriber::release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
}

int ScriptedMeetingTranscriber::calls() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(seen_.size());
}

int ScriptedMeetingTranscriber::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

std::vector<ScriptedMeetingTranscriber::Call> ScriptedMeetingTranscriber::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

void RecorderTest::SetUp() {
    folder = std::make_unique<TempFolder>();
    store = std::make_unique<MeetingStore>(KessaHome(folder->path()), false, true);
    parts.makeCapture = [this] {
        auto capture = std::make_unique<FakeCapture>();
        captures.push_back(capture.get());
        return capture;
    };
    parts.makeMic = [this](ChannelWriter& you, const std::optional<std::string>&) {
        order.push_back("microphone");
        auto mic = std::make_unique<FakeMic>(you);
        mic->failsWith = micFails;
        mics.push_back(mic.get());
        return mic;
    };
    parts.makeTap = [this] { return makeTap(); };
    parts.streamsOf = [this](const std::string&, std::optional<std::int32_t>) {
        order.push_back("search");
        ++streamSearches;
        return streamsAt ? streamsAt(streamSearches) : streams;
    };
    parts.watchStreams = [this](std::function<void()> added) {
        return sound.watchStreams([added = std::move(added)](std::uint32_t) { added(); });
    };
    parts.soundServerReachable = [] { return true; };
    parts.makeBrowserTab = [this](std::uint64_t, const std::string&, std::int32_t) {
        auto tab = std::make_unique<FakeBrowserTab>();
        tabs.push_back(tab.get());
        return tab;
    };
    parts.readLines = [this](const FramePicture&, const std::string&) { return lines; };
    parts.writePicture = [](const FramePicture& picture, const std::filesystem::path& file) {
        writeFile(file, std::string(picture.bgra.begin(), picture.bgra.end()));
    };
    parts.nameOf = [this](const std::string& app) -> std::optional<std::string> {
        if (auto found = names.find(app); found != names.end()) return found->second;
        return std::nullopt;
    };
    parts.opensWebPages = [this](const std::string& app) { return browsers.contains(app); };
    parts.findSpeakers = [this](const std::string& meeting, MeetingStore&,
                                const std::optional<std::filesystem::path>&) {
        order.push_back("speakers " + meeting);
        return outcome;
    };
    struct Activity : RecorderActivity {
        explicit Activity(int& ended) : ended(ended) {}
        ~Activity() override { ++ended; }
        int& ended;
    };
    parts.beginActivity = [this]() -> std::unique_ptr<RecorderActivity> {
        order.push_back("activity");
        ++activities;
        return std::make_unique<Activity>(activitiesEnded);
    };
    parts.tapRetryMs = 5;
    parts.tapWatchMs = 40;
    makeRecorder();
}

void RecorderTest::TearDown() {
    recorder.reset();
    store.reset();
}

std::unique_ptr<FakeTap> RecorderTest::makeTap() {
    taps.push_back(std::make_shared<TapRecord>());
    auto tap = std::make_unique<FakeTap>(taps.back());
    liveTap = tap.get();
    return tap;
}

void RecorderTest::makeRecorder() {
    recorder.reset();
    recorder = std::make_unique<MeetingRecorder>(
        *store, transcriber, [this] { return settings; }, [this] { return speakerModels; }, parts);
    QObject::connect(recorder.get(), &MeetingRecorder::stateChanged, [this] {
        if (recorder->isRecording()) order.push_back("recording");
    });
    recorder->openMeeting = [this](const std::string&) {
        order.push_back(recorder->isRecording() ? "open while recording" : "open");
    };
}

std::string RecorderTest::record(const std::string& app) {
    recorder->start();
    if (captures.empty()) return {};
    capture().onPicked(app);
    return recorder->isRecording() ? recorder->state().meeting : std::string{};
}

void RecorderTest::stopAndFinish() {
    bool done = false;
    recorder->stop([&done] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    recorder->drainFiles();
    spin(20);
}

void RecorderTest::speak(ChannelWriter& writer, int utterances) {
    std::vector<float> loud(16000), quiet(16000, 0.0f);
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = (i / 20) % 2 == 0 ? 0.3f : -0.3f;
    for (int i = 0; i < utterances; ++i) {
        writer.append(loud, AudioFormat{16000, 1}, MeetingTime::hostNow());
        writer.append(quiet, AudioFormat{16000, 1}, MeetingTime::hostNow());
    }
    writer.waitForWrites();
}

void RecorderTest::deliver(const WindowFrame& frame, std::uint64_t host) {
    capture().onFrame(frame, host);
}

WindowFrame RecorderTest::pixels(std::optional<TileSet> changed, int width) {
    WindowFrame frame;
    frame.kind = WindowFrame::Kind::pixels;
    frame.changed = std::move(changed);
    frame.grid = TileGrid{width, 32, 16};
    frame.picture = [width] {
        FramePicture picture{width, 32, std::vector<std::uint8_t>(static_cast<size_t>(width) * 32 * 4, 255)};
        return std::optional<FramePicture>(picture);
    };
    return frame;
}

MeetingRow RecorderTest::row(const std::string& meeting) {
    for (auto& found : store->meetings())
        if (found.id == meeting) return found;
    ADD_FAILURE() << "no meeting " << meeting;
    return {};
}

}  // namespace kessa::test
