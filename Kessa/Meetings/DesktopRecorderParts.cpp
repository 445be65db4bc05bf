#include "Kessa/Meetings/DesktopRecorderParts.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <thread>

#include "Kessa/Engines/Speech/DecoderPool.h"
#include "Kessa/Meetings/BrowserTab.h"
#include "Kessa/Meetings/FrameReader.h"
#include "Kessa/Meetings/MeetingAudio.h"
#include "Kessa/Meetings/MeetingSpeakers.h"
#include "Kessa/Meetings/SoundReturn.h"
#include "Kessa/Meetings/WindowCapture.h"
#include "Kessa/Platform/FrontWindow.h"
#include "Kessa/Platform/SleepInhibitor.h"
#include "KessaCore/Base/SerialQueue.h"

namespace kessa {

namespace {

class DesktopCapture final : public RecorderCapture {
  public:
    DesktopCapture(WindowSystem& windows, WindowPicker& picker) : capture_(windows, picker) {
        capture_.onPicked = [this](std::optional<std::string> app) {
            if (onPicked) onPicked(app);
        };
        capture_.onCancelled = [this] {
            if (onCancelled) onCancelled();
        };
        capture_.onFrame = [this](const WindowFrame& frame, std::uint64_t host) {
            if (onFrame) onFrame(frame, host);
        };
        capture_.onStopped = [this](std::optional<std::string> error) {
            if (onStopped) onStopped(error);
        };
    }

    void pick() override { capture_.pick(); }
    void stop() override { capture_.stop(); }
    void setPageArea(const WindowRect& area) override { capture_.setPageArea(area); }
    std::optional<std::uint64_t> windowID() const override {
        const auto id = capture_.windowID();
        return id ? std::optional<std::uint64_t>(*id) : std::nullopt;
    }
    std::optional<std::int32_t> pid() const override { return capture_.pid(); }

  private:
    WindowCapture capture_;
};

class DesktopMic final : public RecorderMic {
  public:
    DesktopMic(ChannelWriter& writer, const std::optional<std::string>& deviceUID, SoundServer& sound)
        : channel_(writer, deviceUID, sound) {
        channel_.onFailure = [this](const Error& error) {
            if (onFailure) onFailure(error.what());
        };
        channel_.onResumed = [this] {
            if (onResumed) onResumed();
        };
    }
    void start() override { channel_.start(); }
    void stop() override { channel_.stop(); }

  private:
    MicChannel channel_;
};

class DesktopTap final : public RecorderTap {
  public:
    explicit DesktopTap(SoundServer& sound) : tap_(sound) {
        tap_.onEnded = [this] {
            if (onEnded) onEnded();
        };
    }
    void start(const std::vector<std::uint32_t>& streams, ChannelWriter& writer) override {
        tap_.start(streams, writer);
    }
    void stop() override { tap_.stop(); }
    bool recordsEverything() const override { return tap_.wholeOutput(); }

  private:
    CallTap tap_;
};

// The tab's pauses and tree walks run on a thread of their own, one at a time; the answers come back
// through the event loop. Once the object goes, waiting work ends at once and answers nothing.
class DesktopBrowserTab final : public RecorderBrowserTab {
  public:
    DesktopBrowserTab(ClientWindow window, WindowSystem& windows, WebTree& web, AppNames& names)
        : cancelled_(std::make_shared<std::atomic<bool>>(false)),
          tab_(window, web, names, {}, pauseUnlessCancelled(cancelled_),
               [&windows, id = window.windowID, cancelled = cancelled_]() -> std::optional<ClientWindow> {
                   if (*cancelled) return std::nullopt;
                   return windows.window(id);
               }),
          worker_("kessa.browser.tab") {}

    ~DesktopBrowserTab() override { *cancelled_ = true; }

    void prepare(std::function<void(const std::optional<std::string>&)> done) override {
        run([this] { return tab_.prepare(); }, std::move(done));
    }
    void check(std::function<void(const std::optional<BrowserTab::Shown>&)> done) override {
        run([this] { return tab_.check(); }, std::move(done));
    }

  private:
    static BrowserTab::Pause pauseUnlessCancelled(std::shared_ptr<std::atomic<bool>> cancelled) {
        return [cancelled](std::chrono::milliseconds time) {
            const auto until = std::chrono::steady_clock::now() + time;
            while (!*cancelled && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        };
    }

    template <typename Work, typename Done>
    void run(Work work, Done done) {
        worker_.async([work = std::move(work), done = std::move(done), cancelled = cancelled_]() mutable {
            if (*cancelled) return;
            auto answer = work();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [done = std::move(done), answer = std::move(answer), cancelled] {
                    if (!*cancelled) done(answer);
                },
                Qt::QueuedConnection);
        });
    }

    std::shared_ptr<std::atomic<bool>> cancelled_;
    BrowserTab tab_;
    // Last: destroyed first, it waits for the work under way, which uses the tab.
    SerialQueue worker_;
};

class Inhibition final : public RecorderActivity {
  public:
    explicit Inhibition(std::unique_ptr<SleepInhibitor> lock) : lock_(std::move(lock)) {}

  private:
    std::unique_ptr<SleepInhibitor> lock_;
};

}  // namespace

bool soundServerReachable(SoundServer& sound) {
    return SoundReturn::reachable(sound);
}

std::optional<std::vector<std::string>> capturingApps(SoundServer& sound) {
    if (!soundServerReachable(sound)) return std::nullopt;
    std::vector<std::string> apps;
    for (const auto& stream : sound.streams()) {
        if (stream.kind != SoundServer::ClientStream::Kind::sourceOutput || stream.corked) continue;
        const auto process = AudioProcess::from(stream);
        if (!process.bundleID.empty()) apps.push_back(process.bundleID);
    }
    return apps;
}

std::optional<std::string> MeetingAppNames::operator()(const std::string& app) {
    if (app.empty()) return std::nullopt;
    if (const auto found = seen_.find(app); found != seen_.end()) return found->second;
    // The name its desktop file gives it, as History and the mode editor show it, else its window's
    // class where that says more than the id; else the name the sound server gives it.
    for (const ClientWindow& window : windows_.clientWindows()) {
        if (window.appID != app) continue;
        std::optional<std::string> named;
        if (window.desktopID) named = desktopFileName(*window.desktopID);
        if (!named && window.windowClass) {
            std::string lowered = *window.windowClass;
            for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            named = desktopFileName(lowered);
            // A class that says more than the id ("Mousepad" for "mousepad") names it too.
            if (!named && *window.windowClass != app) named = window.windowClass;
        }
        if (named) {
            seen_[app] = *named;
            return named;
        }
    }
    if (auto name = desktopFileName(app)) return name;
    return names_.name(app);
}

RecorderParts desktopRecorderParts(const DesktopServices& services) {
    RecorderParts parts;
    WindowSystem& windows = services.windows;
    WindowPicker& picker = services.picker;
    SoundServer& sound = services.sound;
    WebTree& web = services.web;
    AppNames& names = services.names;
    FrameReader& reader = services.reader;

    parts.makeCapture = [&windows, &picker] { return std::make_unique<DesktopCapture>(windows, picker); };
    parts.makeMic = [&sound](ChannelWriter& you, const std::optional<std::string>& deviceUID) {
        return std::make_unique<DesktopMic>(you, deviceUID, sound);
    };
    parts.makeTap = [&sound] { return std::make_unique<DesktopTap>(sound); };
    parts.streamsOf = [&sound](const std::string& app, std::optional<std::int32_t> pid) {
        std::set<std::uint32_t> streams;
        for (const auto& process : AudioProcess::of(app, pid.value_or(0), sound))
            if (process.sinkInput) streams.insert(process.object);
        return streams;
    };
    parts.watchStreams = [&sound](std::function<void()> added) {
        return sound.watchStreams([added = std::move(added)](std::uint32_t) { added(); });
    };
    parts.soundServerReachable = [&sound] { return soundServerReachable(sound); };
    parts.makeBrowserTab = [&windows, &web, &names](std::uint64_t window, const std::string& app,
                                                    std::int32_t pid) {
        auto client = windows.window(static_cast<std::uint32_t>(window));
        if (!client) client = ClientWindow{static_cast<std::uint32_t>(window), {}, app, pid, {}};
        return std::make_unique<DesktopBrowserTab>(*client, windows, web, names);
    };
    parts.readLines = [&reader](const FramePicture& picture, const std::string& language) {
        return reader.lines(picture, language);
    };
    parts.writePicture = [&reader](const FramePicture& picture, const std::filesystem::path& file) {
        reader.write(picture, file);
    };
    parts.nameOf = [naming = std::make_shared<MeetingAppNames>(windows, names)](const std::string& app) {
        return (*naming)(app);
    };
    parts.opensWebPages = [&names](const std::string& app) { return names.showsWebPages(app); };
    parts.findSpeakers = [](const std::string& meeting, MeetingStore& store,
                            const std::optional<std::filesystem::path>& models) {
        return MeetingSpeakers::finish(meeting, store, models);
    };
    parts.beginActivity = []() -> std::unique_ptr<RecorderActivity> {
        return std::make_unique<Inhibition>(SleepInhibitor::hold("Recording a meeting"));
    };
    parts.recognitionWorkers = DecoderPool::defaultCapacity();
    return parts;
}

}  // namespace kessa
