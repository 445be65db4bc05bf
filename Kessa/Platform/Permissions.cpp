#include "Kessa/Platform/Permissions.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "Kessa/Platform/HeldKeys.h"
#include "Kessa/Platform/KeyboardLayout.h"
#include "Kessa/Platform/PulseAudioCapture.h"
#include "KessaCore/Base/Log.h"

extern char** environ;

namespace kessa {

std::vector<RunningBrowser> Permissions::ordered(std::vector<RunningBrowser> seen) {
    std::vector<RunningBrowser> once;
    std::set<std::string> ids;
    for (auto& browser : seen) {
        if (!ids.insert(browser.bundleID).second) continue;
        if (browser.name.empty()) browser.name = browser.bundleID;
        once.push_back(std::move(browser));
    }
    // Bytes of UTF-8 compare in code-point order.
    std::stable_sort(once.begin(), once.end(),
                     [](const RunningBrowser& a, const RunningBrowser& b) { return a.name < b.name; });
    return once;
}

namespace {

bool executableIn(const std::string& folder, const std::string& program) {
    const std::string file = folder + "/" + program;
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

bool inPath(const std::string& program, const std::string& path) {
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && executableIn(folder, program)) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> Permissions::settingsCommand(Pane pane, const std::string& path) {
    std::vector<std::vector<std::string>> candidates;
    switch (pane) {
        case Pane::microphone:
            candidates = {{"gnome-control-center", "sound"}, {"pavucontrol"}};
            break;
        case Pane::accessibility:
            candidates = {{"gnome-control-center", "universal-access"}};
            break;
        case Pane::automation:
            break;
    }
    for (const auto& command : candidates) {
        if (inPath(command.front(), path)) return command;
    }
    return {};
}

namespace {

// One background check of the sound server at a time; readers take the last answer.
class SystemPermissions final : public Permissions {
  public:
    SystemPermissions(std::function<std::vector<RunningBrowser>()> running, AddressShown shown)
        : running_(std::move(running)), checks_(std::make_shared<Checks>()) {
        checks_->shown = std::move(shown);
        // Detached: a server that never answers holds the check, never the program's exit.
        std::thread([checks = checks_] { checks->run(); }).detach();
    }

    ~SystemPermissions() override {
        {
            std::lock_guard lock(checks_->mutex);
            checks_->stopping = true;
        }
        checks_->wake.notify_all();
    }

    PermissionState microphone() override { return checks_->microphone.load(); }

    PermissionState accessibility() override {
        QDBusMessage get =
            QDBusMessage::createMethodCall(kBusService, kBusPath, "org.freedesktop.DBus.Properties", "Get");
        get << QString(kStatusInterface) << QString("IsEnabled");
        const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, kBusTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return PermissionState::unavailable;
        const QVariant value = reply.arguments().front().value<QDBusVariant>().variant();
        return value.toBool() ? PermissionState::granted : PermissionState::notAsked;
    }

    void promptAccessibility() override {
        QDBusMessage set =
            QDBusMessage::createMethodCall(kBusService, kBusPath, "org.freedesktop.DBus.Properties", "Set");
        set << QString(kStatusInterface) << QString("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
        QDBusConnection::sessionBus().call(set, QDBus::Block, kBusTimeoutMs);
    }

    PermissionState requestMicrophone() override {
        std::unique_lock lock(checks_->mutex);
        const auto seen = checks_->count;
        checks_->wanted = true;
        checks_->wake.notify_all();
        // Bounded, so a server that never answers cannot hold the main thread.
        checks_->done.wait_for(lock, std::chrono::milliseconds(250), [&] { return checks_->count != seen; });
        return checks_->microphone.load();
    }

    void openSettings(Pane pane) override {
        const char* path = std::getenv("PATH");
        const auto command = settingsCommand(pane, path ? path : "");
        if (command.empty()) {
            log("No settings program was found for this permission.");
            return;
        }
        std::vector<char*> argv;
        for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            log(command.front() + " could not be started.");
            return;
        }
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    }

    std::vector<RunningBrowser> runningBrowsers() override {
        runningNow_ = running_ ? ordered(running_()) : std::vector<RunningBrowser>{};
        {
            std::lock_guard lock(checks_->mutex);
            checks_->browsers = runningNow_;
        }
        return runningNow_;
    }
    PermissionState browser(const std::string& bundleID, bool ask) override {
        const bool runs =
            std::any_of(runningNow_.begin(), runningNow_.end(),
                        [&](const RunningBrowser& browser) { return browser.bundleID == bundleID; });
        if (!runs) return PermissionState::unavailable;
        std::unique_lock lock(checks_->mutex);
        if (ask && !checks_->showing.contains(bundleID)) {
            // Asked by the user: look again now, bounded so the main thread keeps answering.
            const auto seen = checks_->count;
            checks_->wanted = true;
            checks_->wake.notify_all();
            checks_->done.wait_for(lock, kAskWait, [&] { return checks_->count > seen; });
        }
        return checks_->showing.contains(bundleID) ? PermissionState::granted : PermissionState::notAsked;
    }
    std::vector<std::string> keysHeldElsewhere() override {
        std::vector<std::string> labels;
        for (const Trigger& trigger : HeldKeys::shared().all())
            labels.push_back(KeyboardLayout::current().label(trigger));
        return labels;
    }

    bool waylandSession() override {
        const char* type = std::getenv("XDG_SESSION_TYPE");
        const char* display = std::getenv("WAYLAND_DISPLAY");
        return (type && std::string(type) == "wayland") || (display && *display);
    }

  private:
    static constexpr const char* kBusService = "org.a11y.Bus";
    static constexpr const char* kBusPath = "/org/a11y/bus";
    static constexpr const char* kStatusInterface = "org.a11y.Status";
    // Each call to the bus is bounded, so a bus that hangs costs the refresh at most this.
    static constexpr int kBusTimeoutMs = 250;
    // How long "Allow" waits for a fresh look at the browser's page address.
    static constexpr std::chrono::milliseconds kAskWait{400};

    // The sound server's state, checked once a second on a thread of its own.
    struct Checks {
        std::atomic<PermissionState> microphone{PermissionState::unavailable};
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable done;
        std::uint64_t count = 0;
        bool wanted = false;
        bool stopping = false;
        AddressShown shown;
        std::vector<RunningBrowser> browsers;
        // The ids of the running browsers whose page address was read in the last round.
        std::set<std::string> showing;

        // One connection to the sound server for every check, not one a second.
        std::unique_ptr<PulseAudioCapture> capture;

        PermissionState check() {
            try {
                if (!capture) capture = std::make_unique<PulseAudioCapture>();
                const auto listing = capture->list();
                const bool microphone =
                    std::any_of(listing.sources.begin(), listing.sources.end(),
                                [](const AudioCapture::Source& s) { return !s.isMonitor; });
                return microphone ? PermissionState::granted : PermissionState::notAsked;
            } catch (const AudioCapture::Refusal& refusal) {
                if (refusal.kind == AudioCapture::Refusal::Kind::accessDenied) return PermissionState::denied;
                return PermissionState::unavailable;
            } catch (const std::exception&) {
                return PermissionState::unavailable;
            }
        }

        void run() {
            std::unique_lock lock(mutex);
            while (!stopping) {
                const std::vector<RunningBrowser> looking = browsers;
                lock.unlock();
                const auto state = check();
                std::set<std::string> found;
                if (shown) {
                    for (const RunningBrowser& browser : looking)
                        if (shown(browser)) found.insert(browser.bundleID);
                }
                lock.lock();
                showing = std::move(found);
                microphone = state;
                ++count;
                done.notify_all();
                wanted = false;
                // Once a second, or at once when asked; a server that is away is tried every 2 s.
                const auto pause =
                    state == PermissionState::unavailable ? std::chrono::seconds(2) : std::chrono::seconds(1);
                wake.wait_for(lock, pause, [&] { return stopping || wanted; });
            }
        }
    };

    std::function<std::vector<RunningBrowser>()> running_;
    std::vector<RunningBrowser> runningNow_;
    std::shared_ptr<Checks> checks_;
};

}  // namespace

std::unique_ptr<Permissions> systemPermissions(std::function<std::vector<RunningBrowser>()> running,
                                               AddressShown shown) {
    return std::make_unique<SystemPermissions>(std::move(running), std::move(shown));
}

}  // namespace kessa
