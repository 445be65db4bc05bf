// What the meeting recorder needs of the desktop, each behind a small interface so that the state
// machine runs the same on the real window capture, microphone and call tap as on test fakes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Kessa/Meetings/BrowserTab.h"
#include "Kessa/Meetings/MeetingDetector.h"
#include "Kessa/Meetings/MeetingSpeakers.h"
#include "Kessa/Meetings/WindowCapture.h"
#include "Kessa/Platform/SoundServer.h"
#include "KessaCore/Meetings/Store/MeetingStore.h"
#include "KessaCore/Meetings/Timeline/LineTracker.h"
#include "KessaCore/Meetings/Timeline/TileGrid.h"

namespace kessa {

class ChannelWriter;

// The picked window's stream. Callbacks other than onFrame arrive on the main thread; once the
// object is destroyed none arrives.
class RecorderCapture {
  public:
    virtual ~RecorderCapture() = default;
    // Shows the window picker; the outcome comes through the callbacks.
    virtual void pick() = 0;
    // Closes the picker or the stream; safe at any time, also twice.
    virtual void stop() = 0;
    // Later frames cover only this part of the window (a browser's page).
    virtual void setPageArea(const WindowRect& area) = 0;
    virtual std::optional<std::uint64_t> windowID() const = 0;
    virtual std::optional<std::int32_t> pid() const = 0;

    std::function<void(const std::optional<std::string>& app)> onPicked;
    std::function<void()> onCancelled;
    std::function<void(const WindowFrame& frame, std::uint64_t host)> onFrame;  // the capture's thread
    std::function<void(const std::optional<std::string>& error)> onStopped;
};

// The microphone into the "you" writer.
class RecorderMic {
  public:
    virtual ~RecorderMic() = default;
    virtual void start() = 0;  // throws Error
    virtual void stop() = 0;
    std::function<void(const std::string& error)> onFailure;  // any thread
    std::function<void()> onResumed;                          // any thread: recording again after a failure
};

// The call's own sound into the "others" writer, from a set of sink inputs.
class RecorderTap {
  public:
    virtual ~RecorderTap() = default;
    virtual void start(const std::vector<std::uint32_t>& streams, ChannelWriter& writer) = 0;  // throws Error
    virtual void stop() = 0;
    // The sound server could not follow the streams and the tap records the default sink's monitor.
    virtual bool recordsEverything() const = 0;
    std::function<void()> onEnded;  // any thread: a tapped stream went away
};

class RecorderBrowserTab {
  public:
    virtual ~RecorderBrowserTab() = default;
    // `done` on the main thread: none when the window can be followed, else the sentence to show.
    virtual void prepare(std::function<void(const std::optional<std::string>& refusal)> done) = 0;
    // `done` on the main thread with what the window showed at the call or shortly after.
    virtual void check(std::function<void(const std::optional<BrowserTab::Shown>& shown)> done) = 0;
};

// Held from the beginning of a recording until it has finished.
class RecorderActivity {
  public:
    virtual ~RecorderActivity() = default;
};

struct RecorderParts {
    std::function<std::unique_ptr<RecorderCapture>()> makeCapture;
    std::function<std::unique_ptr<RecorderMic>(ChannelWriter& you,
                                               const std::optional<std::string>& deviceUID)>
        makeMic;
    std::function<std::unique_ptr<RecorderTap>()> makeTap;
    // The sink inputs of the application and of the window's process tree.
    std::function<std::set<std::uint32_t>(const std::string& app, std::optional<std::int32_t> pid)> streamsOf;
    // Tells (on any thread) of every playing stream the sound server adds, while the watch lives.
    std::function<std::unique_ptr<SoundServer::Watch>(std::function<void()> added)> watchStreams;
    std::function<bool()> soundServerReachable;
    std::function<std::unique_ptr<RecorderBrowserTab>(std::uint64_t window, const std::string& app,
                                                      std::int32_t pid)>
        makeBrowserTab;
    std::function<std::vector<ReadLine>(const FramePicture& picture, const std::string& language)> readLines;
    std::function<void(const FramePicture& picture, const std::filesystem::path& file)> writePicture;
    // An application's display name.
    std::function<std::optional<std::string>(const std::string& app)> nameOf;
    // Whether the desktop files say the application opens https addresses.
    std::function<bool(const std::string& app)> opensWebPages;
    std::vector<CallApp> callApps = MeetingDetector::apps();
    std::function<MeetingSpeakers::Outcome(const std::string& meeting, MeetingStore& store,
                                           const std::optional<std::filesystem::path>& models)>
        findSpeakers;
    std::function<std::unique_ptr<RecorderActivity>()> beginActivity;
    size_t recognitionWorkers = 2;
    // The call tap's search retries, at most `tapSearches` of them, and its look for new streams, behind
    // the server's own news of them.
    int tapRetryMs = 2000;
    int tapWatchMs = 10000;
};

}  // namespace kessa
