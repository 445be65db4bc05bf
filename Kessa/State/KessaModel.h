// The application's one observable model: the settings, the modes and the dictation history in
// memory, written only through the core's stores. Every operation is called on the main thread and
// every signal is sent there; listing and deleting recordings run on worker threads of their own.
// A failure the user should see becomes one line in `problem`.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Kessa/State/LoginItem.h"
#include "KessaCore/Base/SerialQueue.h"
#include "KessaCore/History/HistoryStore.h"
#include "KessaCore/Model/KessaHome.h"
#include "KessaCore/Model/Mode.h"
#include "KessaCore/Model/ModeStore.h"
#include "KessaCore/Model/Settings.h"
#include "KessaCore/Model/SettingsStore.h"

namespace kessa {

class KessaModel : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kNewModeName = "New mode";

    // Reads nothing from disk. The login item defaults to this program's autostart entry.
    KessaModel(KessaHome home, Settings settings, std::vector<Mode> modes,
               std::optional<LoginItem> loginItem = std::nullopt, QObject* parent = nullptr);
    ~KessaModel() override;

    const Settings& settings() const { return settings_; }
    const std::vector<Mode>& modes() const { return modes_; }
    const std::vector<RecordingMeta>& recordings() const { return recordings_; }
    std::int64_t historyRevision() const { return historyRevision_; }
    const std::optional<std::string>& problem() const { return problem_; }
    // Set from outside too: the meeting store's failure, the vocabulary import, the problem bar's dismiss.
    void setProblem(std::optional<std::string> problem);

    const KessaHome& home() const { return home_; }
    const HistoryStore& history() const { return history_; }
    const LoginItem& loginItem() const { return loginItem_; }

    // Applies the change to a copy; an unchanged copy writes and sends nothing.
    void update(const std::function<void(Settings&)>& change);
    void save(const Mode& mode);
    // Removes the mode's file and moves the active mode away from it while another mode is left.
    void remove(const Mode& mode);
    Mode createMode();

    // Lists the history on a worker; a call while a listing runs is dropped, and a listing overtaken by
    // added() or deleteRecordings() is thrown away and started again.
    void reloadHistory();
    void added(const RecordingMeta& record);
    void deleteRecordings(const std::set<std::string>& ids);

    // Installs or removes the login entry, then saves the switch. Throws Error when the entry cannot be
    // changed; when the settings cannot be saved the entry is put back as it was.
    void setLaunchAtLogin(bool on);

  signals:
    void settingsChanged();
    void modesChanged();
    void recordingsChanged();
    void historyRevisionChanged();
    void problemChanged();

  private:
    void setRecordings(std::vector<RecordingMeta> recordings);
    void setModes(std::vector<Mode> modes);
    void historyListed(std::vector<RecordingMeta> listed, std::uint64_t changesAtStart);
    void recordingsDeleted(const std::set<std::string>& deleted, const std::optional<std::string>& failure);

    KessaHome home_;
    Settings settings_;
    std::vector<Mode> modes_;
    std::vector<RecordingMeta> recordings_;
    std::int64_t historyRevision_ = 0;
    std::uint64_t historyChanges_ = 0;
    bool reloading_ = false;
    std::optional<std::string> problem_;
    HistoryStore history_;
    SettingsStore settingsStore_;
    ModeStore modeStore_;
    LoginItem loginItem_;
    // Last members: destroyed first, so no job outlives the fields it hands its result to.
    std::unique_ptr<SerialQueue> listing_;
    std::unique_ptr<SerialQueue> deleting_;
};

}  // namespace kessa
