#include "Kessa/Shell/UpdateController.h"

#include <QAbstractButton>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "Kessa/Design/Alert.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Platform/Opener.h"
#include "Kessa/State/BuildInfo.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/Log.h"
#include "KessaCore/Base/PrivateFiles.h"
#include "KessaCore/History/RecordingMeta.h"

namespace kessa {
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

std::optional<std::string> variable(const std::map<std::string, std::string>& environment,
                                    const std::string& name) {
    auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
}

}  // namespace

UpdateController::Configuration UpdateController::Configuration::forBuild(
    AppIdentity identity, const std::map<std::string, std::string>& environment) {
    Configuration configuration;
    configuration.feedURL = BuildInfo::updateFeedURL();
    configuration.publicKey = BuildInfo::updatePublicKey();
    configuration.version = BuildInfo::version();
    const std::string name = identity.displayName();
    configuration.stateFile =
        BuildInfo::xdgFolder(environment, "XDG_CONFIG_HOME", ".config") / name / "updates.json";
    configuration.downloadFolder =
        BuildInfo::xdgFolder(environment, "XDG_CACHE_HOME", ".cache") / name / "updates";
    return configuration;
}

UpdateController::UpdateController(AppIdentity identity,
                                   const std::map<std::string, std::string>& environment,
                                   Configuration configuration, QObject* parent)
    : QObject(parent), identity_(identity), configuration_(std::move(configuration)) {
    if (identity == AppIdentity::development) {
        // Development builds check only when asked to, and may point at a local test feed; the
        // override is still held to https or loopback and to the build's key.
        isChecking_ = variable(environment, "KESSA_CHECK_UPDATES") == "1";
        feed_ = variable(environment, "KESSA_FEED_URL");
        allowsLoopbackHTTP_ = true;
    } else {
        isChecking_ = true;
    }
    // Without feed, key or version this is a distribution's build, updated by its package manager.
    if (effectiveFeedURL().empty() || configuration_.publicKey.empty() || configuration_.version.empty()) {
        isChecking_ = false;
    }
    if (!configuration_.open) {
        configuration_.open = [](const fs::path& file) { Opener::open(Opener::fileAddress(file)); };
    }
    if (!configuration_.present) {
        configuration_.present = [this](const Result& result, bool manual) {
            presentDefault(result, manual);
        };
    }
    loadState();
    canCheck_ = isChecking_;
    automaticTimer_ = new QTimer(this);
    automaticTimer_->setSingleShot(true);
    connect(automaticTimer_, &QTimer::timeout, this, [this] {
        if (canCheck_) {
            startCheck(false);
        } else {
            scheduleAutomaticCheck();
        }
    });
    scheduleAutomaticCheck();
}

UpdateController::~UpdateController() {
    cancelled_ = true;
    if (dialog_) delete dialog_.data();
}

std::string UpdateController::effectiveFeedURL() const {
    return feed_.value_or(configuration_.feedURL);
}

void UpdateController::setCanCheck(bool can) {
    can = can && isChecking_;
    if (can == canCheck_) return;
    canCheck_ = can;
    emit canCheckChanged();
}

void UpdateController::runInBackground(std::function<void()> work) {
    if (worker_.joinable()) worker_.join();
    worker_ = std::jthread(std::move(work));
}

void UpdateController::checkForUpdates() {
    if (!isChecking_ || !canCheck_) return;
    startCheck(true);
}

void UpdateController::startCheck(bool manual) {
    busy_ = true;
    setCanCheck(false);
    UpdateFeed feed({effectiveFeedURL(), configuration_.publicKey, allowsLoopbackHTTP_}, &cancelled_);
    runInBackground([this, feed, manual, version = configuration_.version] {
        Result result;
        try {
            result.item = UpdateFeed::newest(feed.fetch(), version);
            result.kind = result.item ? Result::Kind::available : Result::Kind::upToDate;
        } catch (const std::exception& error) {
            result.kind = Result::Kind::failed;
            result.message = error.what();
        }
        QMetaObject::invokeMethod(
            this, [this, result, manual] { finishCheck(result, manual); }, Qt::QueuedConnection);
    });
}

void UpdateController::finishCheck(const Result& result, bool manual) {
    busy_ = false;
    lastCheck_ = Clock::now();
    saveState();
    emit lastCheckChanged();
    setCanCheck(true);
    if (result.kind == Result::Kind::failed) log("Kessa could not check for updates: " + result.message);
    emit checked(result, manual);
    const bool fetchFirst = result.kind == Result::Kind::available && installsAutomatically_;
    if (fetchFirst) {
        download(*result.item, false);
    } else if (manual || result.kind == Result::Kind::available) {
        configuration_.present(result, manual);
    }
    scheduleAutomaticCheck();
}

void UpdateController::handOff(const fs::path& package, const UpdateItem& item) {
    try {
        configuration_.open(package);
    } catch (const std::exception& error) {
        configuration_.present({Result::Kind::failed, item, error.what()}, true);
    }
}

void UpdateController::download(const UpdateItem& item, bool handsOff) {
    if (busy_) return;
    busy_ = true;
    setCanCheck(false);
    UpdateFeed feed({effectiveFeedURL(), configuration_.publicKey, allowsLoopbackHTTP_}, &cancelled_);
    runInBackground([this, feed, item, handsOff, folder = configuration_.downloadFolder] {
        std::optional<fs::path> kept;
        std::string message;
        try {
            kept = feed.download(item, folder);
        } catch (const std::exception& error) {
            message = error.what();
        }
        QMetaObject::invokeMethod(
            this,
            [this, item, handsOff, kept, message] {
                busy_ = false;
                setCanCheck(true);
                if (!kept) {
                    log("Kessa could not download the update: " + message);
                    emit downloadFinished(false, QString::fromStdString(message));
                    configuration_.present({Result::Kind::failed, item, message}, handsOff);
                    return;
                }
                downloaded_ = kept;
                downloadedItem_ = item;
                emit downloadFinished(true, QString());
                if (handsOff) {
                    handOff(*kept, item);
                } else {
                    configuration_.present({Result::Kind::available, item, {}}, false);
                }
            },
            Qt::QueuedConnection);
    });
}

void UpdateController::setChecksAutomatically(bool on) {
    checksAutomatically_ = on;
    saveState();
    emit switchesChanged();
    scheduleAutomaticCheck();
}

void UpdateController::setInstallsAutomatically(bool on) {
    installsAutomatically_ = on;
    saveState();
    emit switchesChanged();
}

std::optional<milliseconds> UpdateController::nextAutomaticCheck() const {
    if (!isChecking_ || !checksAutomatically_) return std::nullopt;
    milliseconds wait = kFirstCheckDelay;
    if (lastCheck_) {
        const auto due = duration_cast<milliseconds>(*lastCheck_ + kCheckInterval - Clock::now());
        wait = std::max<milliseconds>(wait, due);
    }
    return std::min<milliseconds>(wait, kCheckInterval);
}

void UpdateController::scheduleAutomaticCheck() {
    automaticTimer_->stop();
    if (auto wait = nextAutomaticCheck()) automaticTimer_->start(static_cast<int>(wait->count()));
}

void UpdateController::loadState() {
    std::error_code missing;
    if (!fs::exists(configuration_.stateFile, missing)) return;
    try {
        const nlohmann::json state = nlohmann::json::parse(PrivateFiles::read(configuration_.stateFile));
        if (state.contains("lastCheck") && state["lastCheck"].is_string()) {
            lastCheck_ = parseISODate(state["lastCheck"].get<std::string>());
        }
        if (state.contains("checksAutomatically") && state["checksAutomatically"].is_boolean()) {
            checksAutomatically_ = state["checksAutomatically"].get<bool>();
        }
        if (state.contains("installsAutomatically") && state["installsAutomatically"].is_boolean()) {
            installsAutomatically_ = state["installsAutomatically"].get<bool>();
        }
    } catch (const std::exception& error) {
        log("Kessa could not read its update settings: " + std::string(error.what()));
    }
}

void UpdateController::saveState() const {
    nlohmann::json state = {{"checksAutomatically", checksAutomatically_},
                            {"installsAutomatically", installsAutomatically_}};
    if (lastCheck_) state["lastCheck"] = isoDateText(*lastCheck_);
    try {
        PrivateFiles::makeDirectory(configuration_.stateFile.parent_path());
        PrivateFiles::write(state.dump(2) + "\n", configuration_.stateFile);
    } catch (const std::exception& error) {
        log("Kessa could not save its update settings: " + std::string(error.what()));
    }
}

void UpdateController::presentDefault(const Result& result, bool manual) {
    if (dialog_) delete dialog_.data();
    auto* box = new Alert();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Software Update"));
    const QString name = QString::fromStdString(identity_.displayName());
    switch (result.kind) {
        case Result::Kind::upToDate:
            box->setText(name + QStringLiteral(" is up to date."));
            break;
        case Result::Kind::failed:
            box->setText(manual ? QStringLiteral("The update check did not succeed.")
                                : QStringLiteral("The update could not be downloaded."));
            box->setInformativeText(QString::fromStdString(result.message));
            break;
        case Result::Kind::available: {
            const UpdateItem item = *result.item;
            box->setText(name + QStringLiteral(" ") + QString::fromStdString(item.version) +
                         QStringLiteral(" is available."));
            box->setInformativeText(QString::fromStdString(item.notes));
            const bool ready = downloaded_ && downloadedItem_ == item;
            PillButton* action =
                box->addButton(ready ? QStringLiteral("Install") : QStringLiteral("Download"), Alert::Role::accept);
            box->addButton(QStringLiteral("Later"), Alert::Role::reject);
            connect(action, &QAbstractButton::clicked, this, [this, item, ready] {
                if (ready && downloaded_) {
                    handOff(*downloaded_, item);
                } else {
                    download(item, true);
                }
            });
            break;
        }
    }
    dialog_ = box;
    box->open();
    box->raise();
    box->activateWindow();
}

}  // namespace kessa
