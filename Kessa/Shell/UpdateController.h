// The program's one update checker: reads the signed feed off the main thread, offers a newer
// release with its notes and a Download button, and hands a verified package to the desktop's
// installer. It installs nothing itself. The last check and the two switches live in
// "updates.json" in the per-user configuration folder, since this exists before the data folder.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "Kessa/Platform/UpdateFeed.h"
#include "KessaCore/Model/AppIdentity.h"

class QTimer;
class QWidget;

namespace kessa {

class UpdateController : public QObject {
    Q_OBJECT

  public:
    using Clock = std::chrono::system_clock;
    static constexpr auto kCheckInterval = std::chrono::hours(24);
    static constexpr auto kFirstCheckDelay = std::chrono::seconds(60);

    // What a check found. A manual check shows every result; an automatic one only a newer release.
    struct Result {
        enum class Kind { upToDate, available, failed };
        Kind kind = Kind::upToDate;
        std::optional<UpdateItem> item;
        std::string message;  // the failure's one line
    };

    struct Configuration {
        std::string feedURL;                   // the build's feed
        std::string publicKey;                 // the build's key (base64)
        std::string version;                   // the running version
        std::filesystem::path stateFile;       // updates.json
        std::filesystem::path downloadFolder;  // where packages are fetched to
        // Shows a result; the default is a dialog. `manual` tells a check the user asked for.
        std::function<void(const Result&, bool manual)> present;
        // Hands a kept package to the desktop; the default is xdg-open.
        std::function<void(const std::filesystem::path&)> open;

        // The build's values, $XDG_CONFIG_HOME/<name>/updates.json and $XDG_CACHE_HOME/<name>/updates.
        static Configuration forBuild(AppIdentity identity,
                                      const std::map<std::string, std::string>& environment);
    };

    UpdateController(AppIdentity identity, const std::map<std::string, std::string>& environment,
                     Configuration configuration, QObject* parent = nullptr);
    ~UpdateController() override;

    bool canCheck() const { return canCheck_; }
    std::optional<Clock::time_point> lastCheck() const { return lastCheck_; }
    bool isChecking() const { return isChecking_; }
    // The development override of the feed address, when there is one.
    const std::optional<std::string>& feed() const { return feed_; }
    std::optional<std::string> feedURLString() const { return feed_; }
    // The address checks go to: the override, else the build's feed.
    std::string effectiveFeedURL() const;

    // Starts a check the user asked for; does nothing while checking is off or a check runs.
    void checkForUpdates();

    bool checksAutomatically() const { return checksAutomatically_; }
    void setChecksAutomatically(bool on);
    bool installsAutomatically() const { return installsAutomatically_; }
    void setInstallsAutomatically(bool on);

    // Fetches the item's package, keeps it only when it matches the feed, then hands it to the
    // desktop. `handOff` false keeps it for later (the automatic download).
    void download(const UpdateItem& item, bool handsOff = true);
    // The package downloaded in the background, waiting for the user.
    const std::optional<std::filesystem::path>& downloaded() const { return downloaded_; }

    // When the next automatic check fires, or nothing while automatic checks are off.
    std::optional<std::chrono::milliseconds> nextAutomaticCheck() const;

  signals:
    void canCheckChanged();
    void lastCheckChanged();
    void switchesChanged();
    void checked(const kessa::UpdateController::Result& result, bool manual);
    void downloadFinished(bool kept, const QString& message);

  private:
    void startCheck(bool manual);
    void finishCheck(const Result& result, bool manual);
    void setCanCheck(bool can);
    void loadState();
    void saveState() const;
    void scheduleAutomaticCheck();
    void runInBackground(std::function<void()> work);
    void presentDefault(const Result& result, bool manual);
    void handOff(const std::filesystem::path& package, const UpdateItem& item);

    AppIdentity identity_;
    bool isChecking_ = false;
    std::optional<std::string> feed_;
    Configuration configuration_;
    bool allowsLoopbackHTTP_ = false;
    bool canCheck_ = false;
    bool busy_ = false;
    std::optional<Clock::time_point> lastCheck_;
    bool checksAutomatically_ = true;
    bool installsAutomatically_ = false;
    std::optional<std::filesystem::path> downloaded_;
    std::optional<UpdateItem> downloadedItem_;
    QTimer* automaticTimer_ = nullptr;
    QPointer<QWidget> dialog_;
    std::atomic<bool> cancelled_{false};
    std::jthread worker_;
};

}  // namespace kessa
