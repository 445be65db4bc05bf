// The "models" section: every local model with its state and disk size, the engines' status with the
// install button, the choice of the language model that rewrites, and the credits. The page writes
// nothing itself: the choice goes through KessaModel::update and installing through the host's
// function. It learns of the engines' progress by polling once a second while it is shown; folder
// sizes are walked off the main thread, one walk at a time, and only when something changed or
// while an installation runs.
#pragma once

#include <QFutureWatcher>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Kessa/Engines/Engines.h"
#include "Kessa/Engines/Speech/RecogniserInfo.h"
#include "KessaCore/Model/LocalModels.h"
#include "KessaCore/Model/RewriteModel.h"

class QMenu;
class QVBoxLayout;

namespace kessa {

class KessaModel;

class ModelsPage : public QWidget {
    Q_OBJECT

  public:
    enum class Kind { speech, voiceDetection, keywords, speakers, language };

    struct Entry {
        std::string key;
        std::string name;
        std::string role;
        std::string detail;
        Kind kind = Kind::speech;
        std::optional<std::filesystem::path> url;
        // What the size counts when it is not the whole folder.
        std::vector<std::filesystem::path> measured;
        bool installed = false;
        std::optional<RewriteModel> choice;
        // The recognisers: the one the engines run, and why the neural one's files did not load.
        bool inUse = false;
        std::string failure;
    };

    // What the page calls outside itself.
    struct Actions {
        // Starts installing whatever is missing.
        std::function<void()> installModels;
        std::function<Engines::Status()> engineStatus;
        // The engines' models, with the language model in use.
        std::function<LocalModels()> models;
        // The recogniser in use, else the one installed; unset reads the model folder.
        std::function<std::optional<RecogniserInfo>()> recogniser;
    };

    using Sizes = std::map<std::string, std::int64_t>;

    static constexpr int kSectionSpacing = 22;
    static constexpr int kRowHeight = 54;
    static constexpr int kTileSize = 26;
    static constexpr int kRoundSize = 22;

    ModelsPage(KessaModel& model, Actions actions, QWidget* parent = nullptr);
    ~ModelsPage() override;

    std::vector<Entry> entries() const;
    static QString symbol(Kind kind);
    // The credit line, as Markdown.
    static QString credits();
    // The estimated download of what is missing (a neural model that did not load counts as missing);
    // empty when nothing needs downloading.
    QString installSize() const;
    bool isBusy() const;
    // The bytes the folder's regular files take on disk, links followed; 0 for what cannot be read.
    static std::int64_t size(const std::filesystem::path& folder);

    const Sizes& sizes() const { return sizes_; }
    const Engines::Status& status() const { return status_; }
    // How many folder walks were started, and whether one runs now.
    int walks() const { return walks_; }
    bool walking() const { return walking_; }

    // One round of the polling; the timer calls it every second while the page is shown.
    void poll();
    // The context menu of an entry's row (empty when it has no folder on disk); the caller owns it.
    QMenu* contextMenu(const std::string& key);

    // Shows the folder selected in the file manager, else opens its parent folder.
    std::function<void(const std::filesystem::path&)> reveal;
    static void revealInFolder(const std::filesystem::path& folder);
    // Shows `shown` selected in the file manager, else opens `opened`.
    static void showInFileManager(const std::filesystem::path& shown, const std::filesystem::path& opened);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void render();
    QWidget* header();
    QWidget* group(const QString& title, const QString& info, const std::vector<Entry>& entries);
    QWidget* row(const Entry& entry);
    QWidget* action(const Entry& entry);
    QWidget* roundAction(const QString& symbol, const QString& help, std::function<void()> action);
    void choose(const RewriteModel& model);
    // Starts the installation; `fromRow` is the key of the row clicked, none for the header's button.
    void install(const std::optional<std::string>& fromRow);
    // The progress and the failure of the installation started from the entry's row, if it was.
    std::optional<QString> rowProgress(const Entry& entry) const;
    std::optional<std::string> rowFailure(const Entry& entry) const;
    // What the page shows, as one text: the page is built again only when this changes.
    std::string signature(const std::vector<Entry>& entries) const;

    KessaModel& model_;
    Actions actions_;
    Sizes sizes_;
    Engines::Status status_ = Engines::Status::missing();
    std::optional<Engines::Status> lastStatus_;
    std::set<std::string> lastInstalled_;
    QTimer timer_;
    QFutureWatcher<Sizes> watcher_;
    int walks_ = 0;
    // From the walk's start until its sizes are stored.
    bool walking_ = false;
    QVBoxLayout* column_ = nullptr;
    QWidget* content_ = nullptr;
    std::string shown_;
    // The row whose button started the installation shown now; none when it was not started here
    // from a row.
    std::optional<std::string> clicked_;
    // The failure shown now is told in the clicked row rather than in the header.
    bool failureInRow_ = false;
};

}  // namespace kessa
