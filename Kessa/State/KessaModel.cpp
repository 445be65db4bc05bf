#include "Kessa/State/KessaModel.h"

#include <QMetaObject>
#include <algorithm>
#include <exception>

#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/Log.h"
#include "KessaCore/Base/Unicode.h"
#include "KessaCore/Model/RewriteModel.h"

namespace kessa {

KessaModel::KessaModel(KessaHome home, Settings settings, std::vector<Mode> modes,
                       std::optional<LoginItem> loginItem, QObject* parent)
    : QObject(parent),
      home_(std::move(home)),
      settings_(std::move(settings)),
      modes_(std::move(modes)),
      history_(home_),
      settingsStore_(home_),
      modeStore_(home_),
      loginItem_(loginItem ? std::move(*loginItem)
                           : LoginItem::forThisProgram(KessaHome::processEnvironment())),
      listing_(std::make_unique<SerialQueue>("kessa.history.listing")),
      deleting_(std::make_unique<SerialQueue>("kessa.history.deleting")) {}

KessaModel::~KessaModel() = default;

void KessaModel::setProblem(std::optional<std::string> problem) {
    if (problem == problem_) return;
    problem_ = std::move(problem);
    emit problemChanged();
}

void KessaModel::update(const std::function<void(Settings&)>& change) {
    Settings changed = settings_;
    change(changed);
    if (changed == settings_) return;
    try {
        settingsStore_.save(changed);
    } catch (const std::exception& error) {
        setProblem("Settings could not be saved: " + std::string(error.what()));
        return;
    }
    settings_ = std::move(changed);
    emit settingsChanged();
    setProblem(std::nullopt);
}

void KessaModel::setModes(std::vector<Mode> modes) {
    modes_ = std::move(modes);
    emit modesChanged();
}

void KessaModel::save(const Mode& mode) {
    // A nameless mode would be a blank card in the list and a blank line in the switcher.
    if (unicode::trimmed(mode.name).empty()) {
        setProblem("The mode could not be saved: it needs a name.");
        return;
    }
    try {
        modeStore_.save(mode);
        setModes(modeStore_.load().modes);
    } catch (const std::exception& error) {
        setProblem("The mode could not be saved: " + std::string(error.what()));
        return;
    }
    setProblem(std::nullopt);
}

void KessaModel::remove(const Mode& mode) {
    try {
        modeStore_.remove(mode.key);
        setModes(modeStore_.load().modes);
    } catch (const std::exception& error) {
        setProblem("The mode could not be deleted: " + std::string(error.what()));
        return;
    }
    if (settings_.activeModeKey == mode.key && !modes_.empty()) {
        const std::string first = modes_.front().key;
        update([&](Settings& settings) { settings.activeModeKey = first; });
    }
}

Mode KessaModel::createMode() {
    Mode mode;
    mode.key = ModeStore::newKey(kNewModeName, modes_);
    mode.name = kNewModeName;
    mode.preset = ModePreset::message;
    mode.language = "auto";
    mode.voiceModelID = std::string(ModelIDs::defaultVoice);
    mode.languageModelID = std::string(ModelIDs::defaultLanguage);
    mode.tone = Tone::semiFormal;
    mode.useApplicationContext = true;
    mode.useClipboard = false;
    mode.useSelectedText = false;
    mode.rewriteInTerminals = false;
    mode.autoPaste = AutoPaste::byDefault;
    mode.autocapitalize = true;
    mode.iconName = "sparkles";
    save(mode);
    return mode;
}

void KessaModel::setRecordings(std::vector<RecordingMeta> recordings) {
    recordings_ = std::move(recordings);
    emit recordingsChanged();
    ++historyRevision_;
    emit historyRevisionChanged();
}

void KessaModel::reloadHistory() {
    if (reloading_) return;
    reloading_ = true;
    const std::uint64_t changesAtStart = historyChanges_;
    listing_->async([this, store = history_, changesAtStart] {
        std::vector<RecordingMeta> listed;
        try {
            listed = store.list();
        } catch (const std::exception& error) {
            log("Kessa could not list the dictation history: " + std::string(error.what()));
        }
        QMetaObject::invokeMethod(
            this,
            [this, listed = std::move(listed), changesAtStart]() mutable {
                historyListed(std::move(listed), changesAtStart);
            },
            Qt::QueuedConnection);
    });
}

void KessaModel::historyListed(std::vector<RecordingMeta> listed, std::uint64_t changesAtStart) {
    reloading_ = false;
    if (historyChanges_ != changesAtStart) {
        reloadHistory();
        return;
    }
    if (listed != recordings_) setRecordings(std::move(listed));
}

void KessaModel::added(const RecordingMeta& record) {
    ++historyChanges_;
    std::vector<RecordingMeta> recordings;
    recordings.reserve(recordings_.size() + 1);
    recordings.push_back(record);
    std::copy_if(recordings_.begin(), recordings_.end(), std::back_inserter(recordings),
                 [&](const RecordingMeta& existing) { return existing.id != record.id; });
    setRecordings(std::move(recordings));
}

void KessaModel::deleteRecordings(const std::set<std::string>& ids) {
    deleting_->async([this, store = history_, ids] {
        std::set<std::string> deleted;
        std::optional<std::string> failure;
        for (const std::string& id : ids) {
            try {
                store.remove(id);
                deleted.insert(id);
            } catch (const std::exception& error) {
                failure = error.what();
            }
        }
        QMetaObject::invokeMethod(
            this,
            [this, deleted = std::move(deleted), failure = std::move(failure)] {
                recordingsDeleted(deleted, failure);
            },
            Qt::QueuedConnection);
    });
}

void KessaModel::recordingsDeleted(const std::set<std::string>& deleted,
                                   const std::optional<std::string>& failure) {
    ++historyChanges_;
    std::vector<RecordingMeta> kept;
    std::copy_if(recordings_.begin(), recordings_.end(), std::back_inserter(kept),
                 [&](const RecordingMeta& record) { return !deleted.contains(record.id); });
    setRecordings(std::move(kept));
    if (failure) setProblem("A recording could not be deleted: " + *failure);
}

void KessaModel::setLaunchAtLogin(bool on) {
    const std::optional<std::string> previous = loginItem_.contents();
    if (on) {
        loginItem_.install();
    } else {
        loginItem_.uninstall();
    }
    update([on](Settings& settings) { settings.launchAtLogin = on; });
    if (settings_.launchAtLogin == on) return;
    // The switch could not be saved: put the entry back, so the switch and the entry agree.
    try {
        loginItem_.restore(previous);
    } catch (const std::exception& error) {
        log("Kessa could not put its login entry back: " + std::string(error.what()));
    }
}

}  // namespace kessa
