#include "Kessa/Windows/ModelsPage.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <system_error>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Design/Symbols.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetConfig.h"
#include "Kessa/Platform/Opener.h"
#include "Kessa/State/KessaModel.h"
#include "Kessa/Window/Orlet/OrletDivider.h"
#include "Kessa/Window/Orlet/OrletSection.h"
#include "Kessa/Window/Orlet/StatusCapsule.h"
#include "Kessa/Window/Orlet/SymbolTile.h"
#include "Kessa/Window/Orlet/WindowTheme.h"
#include "KessaCore/Base/Bytes.h"
#include "KessaCore/Base/Log.h"
#include "KessaCore/Model/ModelSizes.h"

namespace kessa {

namespace fs = std::filesystem;

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

QLabel* plainLabel(const QString& value, const QFont& font, const QColor& color) {
    auto* label = new QLabel(value);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A 22-point circle with one symbol; only the circle takes clicks.
class RoundButton : public QAbstractButton {
  public:
    RoundButton(QString symbol, QWidget* parent) : QAbstractButton(parent), symbol_(std::move(symbol)) {
        setFixedSize(ModelsPage::kRoundSize, ModelsPage::kRoundSize);
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) painter.setOpacity(0.4);
        Symbols::draw(painter, symbol_, QRectF(rect()), 10, Theme::Ink::primary());
        painter.setPen(QPen(Theme::Ink::tertiary(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    bool hitButton(const QPoint& position) const override {
        const QPointF centre = QRectF(rect()).center();
        const QPointF d = QPointF(position) - centre;
        const qreal radius = width() / 2.0;
        return d.x() * d.x() + d.y() * d.y() <= radius * radius;
    }

  private:
    QString symbol_;
};

// A row that tells a failure in full: as tall as its wrapped lines need at its width, and never less
// than a row. The section's layout keeps rows at their fixed height, so the row sets its own.
class GrowingRow : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (!layout()) return;
        const int needed = std::max(ModelsPage::kRowHeight, layout()->heightForWidth(width()));
        if (needed != height()) setFixedHeight(needed);
    }
};

ModelsPage::Sizes walk(const std::vector<std::pair<std::string, std::vector<fs::path>>>& measured) {
    ModelsPage::Sizes sizes;
    for (const auto& [key, paths] : measured) sizes[key] = diskBytes(paths);
    return sizes;
}

}  // namespace

ModelsPage::ModelsPage(KessaModel& model, Actions actions, QWidget* parent)
    : QWidget(parent), reveal(&ModelsPage::revealInFolder), model_(model), actions_(std::move(actions)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &ModelsPage::poll);
    connect(&watcher_, &QFutureWatcher<Sizes>::finished, this, [this] {
        sizes_ = watcher_.result();
        walking_ = false;
        render();
    });
    connect(&model_, &KessaModel::settingsChanged, this, &ModelsPage::render);
    render();
}

ModelsPage::~ModelsPage() {
    timer_.stop();
    // The walk holds no pointer into the page; waiting keeps its watcher from outliving it mid-signal.
    watcher_.waitForFinished();
}

QString ModelsPage::symbol(Kind kind) {
    switch (kind) {
        case Kind::speech:
            return QStringLiteral("waveform");
        case Kind::voiceDetection:
            return QStringLiteral("ear");
        case Kind::keywords:
            return QStringLiteral("text.magnifyingglass");
        case Kind::speakers:
            return QStringLiteral("person.2.wave.2");
        case Kind::language:
            return QStringLiteral("sparkles");
    }
    return {};
}

QString ModelsPage::credits() {
    return QStringLiteral(
        "Speech: NVIDIA Parakeet TDT 0.6B, under [CC BY 4.0](https://creativecommons.org/licenses/by/4.0/); "
        "offline, CMU PocketSphinx and its US English model, under a BSD licence. Voice detection: WebRTC. "
        "Pronunciations: eSpeak NG. Rewriting: Qwen3 by the Qwen team, under "
        "[Apache 2.0](https://www.apache.org/licenses/LICENSE-2.0).");
}

std::vector<ModelsPage::Entry> ModelsPage::entries() const {
    const LocalModels models = actions_.models ? actions_.models() : LocalModels(model_.home(), "");
    // The recogniser the engines run, else the one the folder gives.
    const std::optional<RecogniserInfo> recogniser =
        actions_.recogniser ? actions_.recogniser() : installedRecogniser(models);
    // In use means loaded: a recogniser that is only installed, or did not load, is not.
    const bool neuralInUse = recogniser && recogniser->loaded && recogniser->neural;
    const std::string failure = recogniser && !recogniser->neural ? recogniser->failure : std::string();
    // The neural row names the model there when its configuration reads, else what an installation brings.
    std::optional<RecogniserInfo> neural = neuralInUse ? recogniser : std::nullopt;
    if (!neural && models.hasParakeet()) {
        try {
            neural = neuralRecogniser(
                models, ParakeetConfig::load(models.parakeetDirectory() / LocalModels::kNeuralConfigFile));
        } catch (const std::exception&) {
        }
    }
    const std::string name = neural ? neural->name : kDownloadedRecogniserName;
    const bool multilingual = neural ? neural->multilingual : true;
    const std::string role = !failure.empty() ? kNeuralLoadFailedText
                             : multilingual   ? "Turns your voice into text, in 25 languages"
                                              : "Turns your voice into text, in English";
    const std::string detail =
        !failure.empty()
            ? failure
            : "NVIDIA's " + name + ", from the model hub, run on this machine. Every mode uses it.";
    const fs::path folder = models.parakeetDirectory();
    const Entry neuralEntry{
        "neural",
        name,
        role,
        detail,
        Kind::speech,
        folder,
        {folder / LocalModels::kNeuralConfigFile, folder / LocalModels::kNeuralWeightsFile},
        models.hasParakeet() && failure.empty(),
        std::nullopt,
        neuralInUse,
        failure};
    const std::string sphinxFailure = models.sphinxLoadFailure().value_or("");
    const Entry sphinxEntry{"speech",
                            "PocketSphinx",
                            sphinxFailure.empty() ? "Turns your voice into text offline, in English"
                                                  : "Did not load: its files are damaged",
                            sphinxFailure.empty()
                                ? "CMU PocketSphinx with its US English model, from Debian. It "
                                  "serves while the neural model is not there or does not load."
                                : sphinxFailure,
                            Kind::speech,
                            folder,
                            sphinxRecogniser(models).files,
                            models.hasSphinxSpeech() && sphinxFailure.empty(),
                            std::nullopt,
                            recogniser && recogniser->loaded && !recogniser->neural,
                            sphinxFailure};
    std::vector<Entry> list = {
        neuralEntry,
        sphinxEntry,
        {"vad",
         "WebRTC VAD",
         "Hears when you start and stop speaking",
         "WebRTC voice detection keeps silence away from the speech model.",
         Kind::voiceDetection,
         models.home().models() / "silero-vad",
         {},
         models.hasVAD(),
         std::nullopt,
         false,
         {}},
        {"keywords",
         "PocketSphinx keywords",
         "Catches names and your own words",
         "Listens a second time for the words in Vocabulary and the names on screen, and corrects the ones "
         "the "
         "speech model misheard. PocketSphinx keyword search, with pronunciations from eSpeak NG.",
         Kind::keywords,
         models.boosterDirectory(),
         {},
         models.hasBooster(),
         std::nullopt,
         false,
         {}},
        {"speakers",
         "Speaker clustering",
         "Tells the people in a call apart",
         "Tells the other people in a meeting apart after it ends. Kessa's own, on this computer.",
         Kind::speakers,
         models.speakersDirectory(),
         {},
         models.hasSpeakers(),
         std::nullopt,
         false,
         {}},
    };
    for (const RewriteModel& choice : RewriteModel::all()) {
        const auto snapshot = LocalModels(models.home(), choice.repo).languageModelDirectory();
        list.push_back({choice.id,
                        choice.name,
                        choice == RewriteModel::fast() ? "Fast, the default" : "Slower, rewrites better",
                        choice.detail,
                        Kind::language,
                        snapshot,
                        {},
                        snapshot.has_value(),
                        choice,
                        false,
                        {}});
    }
    return list;
}

QString ModelsPage::installSize() const {
    const LocalModels models = actions_.models ? actions_.models() : LocalModels(model_.home(), "");
    std::int64_t bytes = ModelSizes::missing(models, RewriteModel::named(model_.settings().languageModelID));
    // A failure the engines know of before the folder's mark says so still counts.
    const std::optional<RecogniserInfo> recogniser =
        actions_.recogniser ? actions_.recogniser() : std::nullopt;
    if (recogniser && !recogniser->failure.empty() && models.hasParakeet() && !models.neuralLoadFailure())
        bytes += ModelSizes::neuralSpeech;
    // What is missing may be made on the machine, with nothing to download.
    return bytes > 0 ? text(Bytes::text(bytes)) : QString();
}

bool ModelsPage::isBusy() const {
    return status_.kind == Engines::Status::Kind::installing ||
           status_.kind == Engines::Status::Kind::loading;
}

std::int64_t ModelsPage::size(const fs::path& folder) {
    std::error_code error;
    return fs::is_directory(folder, error) ? diskBytes({folder}) : 0;
}

void ModelsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each showing measures the folders once.
    lastStatus_.reset();
    lastInstalled_.clear();
    poll();
    timer_.start();
}

void ModelsPage::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

void ModelsPage::poll() {
    // The walk in progress is awaited: no status read and no second walk meanwhile.
    if (walking_) return;
    status_ = actions_.engineStatus ? actions_.engineStatus() : Engines::Status::missing();
    const std::vector<Entry> list = entries();
    std::set<std::string> installed;
    for (const Entry& entry : list)
        if (entry.installed) installed.insert(entry.key);
    const bool unchanged = status_.kind != Engines::Status::Kind::installing && lastStatus_ &&
                           *lastStatus_ == status_ && installed == lastInstalled_;
    if (!unchanged) {
        std::vector<std::pair<std::string, std::vector<fs::path>>> folders;
        for (const Entry& entry : list) {
            if (!entry.measured.empty())
                folders.emplace_back(entry.key, entry.measured);
            else if (entry.url)
                folders.emplace_back(entry.key, std::vector<fs::path>{*entry.url});
        }
        lastStatus_ = status_;
        lastInstalled_ = installed;
        ++walks_;
        walking_ = true;
        watcher_.setFuture(QtConcurrent::run([folders = std::move(folders)] { return walk(folders); }));
    }
    render();
}

std::string ModelsPage::signature(const std::vector<Entry>& list) const {
    std::string result = std::to_string(int(status_.kind)) + "|" + status_.step + "|" + status_.message +
                         "|" + std::to_string(Engines::Status::wholePercent(status_.fraction)) + "|" +
                         installSize().toStdString() + "|" + model_.settings().languageModelID + "|" +
                         (clicked_ ? *clicked_ : std::string("-")) + "|";
    const LocalModels models = actions_.models ? actions_.models() : LocalModels(model_.home(), "");
    result += models.languageModelRepo() + "|";
    for (const Entry& entry : list) {
        result +=
            entry.key + (entry.installed ? "+" : "-") + (entry.inUse ? "u" : "") + entry.failure + entry.name;
        const auto found = sizes_.find(entry.key);
        if (found != sizes_.end()) result += std::to_string(found->second);
        result += ";";
    }
    return result;
}

void ModelsPage::render() {
    const std::vector<Entry> list = entries();
    const std::string now = signature(list);
    if (content_ && now == shown_) return;
    shown_ = now;
    failureInRow_ =
        std::any_of(list.begin(), list.end(), [this](const Entry& entry) { return rowFailure(entry); });
    auto* fresh = new QWidget;
    auto* column = new QVBoxLayout(fresh);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSectionSpacing);
    column->addWidget(header());
    std::vector<Entry> dictation, rewriting, meetings;
    for (const Entry& entry : list) {
        if (entry.kind == Kind::language) {
            rewriting.push_back(entry);
        } else if (entry.kind == Kind::speakers) {
            meetings.push_back(entry);
        } else {
            dictation.push_back(entry);
        }
    }
    column->addWidget(group(QStringLiteral("Dictation"),
                            QStringLiteral("Always on: they turn what you say into text, in every mode."),
                            dictation));
    column->addWidget(
        group(QStringLiteral("Rewriting"),
              QStringLiteral("The language model that tidies and rewrites what you said. Pick one; "
                             "the modes that rewrite all use it."),
              rewriting));
    column->addWidget(
        group(QStringLiteral("Meetings"), QStringLiteral("Used after a meeting ends."), meetings));
    auto* creditLine = new QLabel;
    creditLine->setObjectName(QStringLiteral("credits"));
    creditLine->setTextFormat(Qt::MarkdownText);
    creditLine->setText(credits());
    creditLine->setWordWrap(true);
    creditLine->setFont(Design::satoshi(11, Design::Weight::regular));
    creditLine->setContentsMargins(2, 0, 2, 0);
    QPalette palette = creditLine->palette();
    palette.setColor(QPalette::WindowText, Theme::Ink::tertiary());
    creditLine->setPalette(palette);
    creditLine->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(creditLine, &QLabel::linkActivated, this, [](const QString& link) {
        try {
            Opener::open(link.toStdString());
        } catch (const std::exception& error) {
            log("Kessa could not open the licence: " + std::string(error.what()));
        }
    });
    column->addWidget(creditLine);
    column->addStretch(1);
    if (content_) {
        column_->replaceWidget(content_, fresh);
        // Later, and out of the page at once: the change may come from a click inside the old rows.
        content_->hide();
        content_->setParent(nullptr);
        content_->deleteLater();
    } else {
        column_->addWidget(fresh);
    }
    content_ = fresh;
    // Shown and laid out up to the window at once: a new list is otherwise drawn empty, then
    // squeezed into the old height, before the window makes room for it.
    if (isVisible()) fresh->show();
    for (QWidget* holder = this; holder; holder = holder->parentWidget())
        if (holder->layout()) holder->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

QWidget* ModelsPage::header() {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QWidget* state = nullptr;
    switch (status_.kind) {
        case Engines::Status::Kind::installing:
            state = new StatusCapsule(Theme::Tint::loading(),
                                      text(status_.step) + QStringLiteral(" ") +
                                          QString::number(Engines::Status::wholePercent(status_.fraction)) +
                                          QStringLiteral("%"));
            break;
        case Engines::Status::Kind::loading:
            state = new StatusCapsule(Theme::Tint::loading(), QStringLiteral("Loading"));
            break;
        case Engines::Status::Kind::ready:
            state = new StatusCapsule(Theme::Tint::done(), QStringLiteral("Ready"));
            break;
        case Engines::Status::Kind::failed:
        case Engines::Status::Kind::missing: {
            const QString size = installSize();
            auto* button = new PillButton(
                size.isEmpty() ? QStringLiteral("Install models")
                               : QStringLiteral("Install models (about ") + size + QStringLiteral(")"),
                PillButtonStyle(true, true));
            connect(button, &QAbstractButton::clicked, this, [this] { install(std::nullopt); });
            state = button;
            break;
        }
    }
    state->setObjectName(QStringLiteral("status"));
    row->addWidget(state, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // An installation that failed and was not started from a row is told beside the button that tries
    // again, in the note's place: nothing is inserted above the list to push it down.
    const bool failedHere =
        status_.kind == Engines::Status::Kind::failed && !status_.message.empty() && !failureInRow_;
    // Beside a wide install button the note takes a second line rather than widening the page.
    QLabel* note =
        failedHere
            ? plainLabel(text(status_.message), Theme::Font::rowDetail(), Theme::Tint::warning())
            : plainLabel(QStringLiteral("Nothing you say leaves this computer: these are the only thing "
                                        "Kessa ever downloads."),
                         Design::satoshi(11, Design::Weight::regular), Theme::Ink::tertiary());
    note->setObjectName(failedHere ? QStringLiteral("failure") : QStringLiteral("note"));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(note, 100);
    return bar;
}

void ModelsPage::install(const std::optional<std::string>& fromRow) {
    clicked_ = fromRow;
    if (actions_.installModels) actions_.installModels();
    // The click shows its answer at once, not at the next poll.
    if (actions_.engineStatus) status_ = actions_.engineStatus();
    render();
}

std::optional<QString> ModelsPage::rowProgress(const Entry& entry) const {
    if (clicked_ != entry.key || status_.kind != Engines::Status::Kind::installing) return std::nullopt;
    return text(status_.step) + QStringLiteral(" ") +
           QString::number(Engines::Status::wholePercent(status_.fraction)) + QStringLiteral("%");
}

std::optional<std::string> ModelsPage::rowFailure(const Entry& entry) const {
    // A row whose own model came in place is not the one that failed: the header tells it then.
    if (clicked_ != entry.key || entry.installed || status_.kind != Engines::Status::Kind::failed ||
        status_.message.empty())
        return std::nullopt;
    return status_.message;
}

QWidget* ModelsPage::group(const QString& title, const QString& info, const std::vector<Entry>& list) {
    std::vector<QWidget*> content;
    for (const Entry& entry : list) {
        if (!content.empty()) content.push_back(new OrletDivider(54));
        content.push_back(row(entry));
    }
    return new OrletSection(title, info, true, content);
}

QWidget* ModelsPage::row(const Entry& entry) {
    // The install that failed from this row is told in it, whole: the row grows by its lines.
    const std::optional<std::string> failedHere = rowFailure(entry);
    auto* line = failedHere ? new GrowingRow : new QWidget;
    line->setObjectName(text(entry.key));
    line->setFixedHeight(kRowHeight);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(12);
    row->addWidget(
        new SymbolTile(symbol(entry.kind), entry.installed ? Theme::Ink::primary() : Theme::Ink::tertiary(),
                       kTileSize),
        0, Qt::AlignVCenter);
    auto* names = new QWidget;
    auto* stack = new QVBoxLayout(names);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    stack->addWidget(plainLabel(text(entry.name), Theme::Font::rowTitle(), Theme::Ink::primary()));
    QLabel* role =
        plainLabel(text(failedHere ? *failedHere : entry.role), Theme::Font::rowDetail(),
                   entry.failure.empty() && !failedHere ? Theme::Ink::secondary() : Theme::Tint::warning());
    role->setObjectName(failedHere ? QStringLiteral("failure") : QStringLiteral("role"));
    if (failedHere) {
        role->setWordWrap(true);
        stack->setContentsMargins(0, 8, 0, 8);
    }
    stack->addWidget(role);
    names->setToolTip(text(entry.detail));
    if (failedHere) {
        // No alignment: an aligned widget gets its size hint, which cuts the wrapped failure.
        row->addWidget(names, 1);
    } else {
        row->addWidget(names, 0, Qt::AlignVCenter);
        row->addStretch(1);
    }
    row->addSpacing(12);
    const auto found = sizes_.find(entry.key);
    // A folder that measures nothing (still being written, or kept by the file system in no block of
    // its own) shows no size rather than a zero.
    if (entry.installed && found != sizes_.end() && found->second > 0) {
        auto* sizeLabel =
            plainLabel(text(Bytes::text(found->second)), Design::mono(11), Theme::Ink::tertiary());
        sizeLabel->setObjectName(QStringLiteral("size"));
        row->addWidget(sizeLabel, 0, Qt::AlignVCenter);
    }
    if (QWidget* control = action(entry)) {
        control->setObjectName(QStringLiteral("action"));
        row->addWidget(control, 0, Qt::AlignVCenter);
    }
    line->setContextMenuPolicy(Qt::CustomContextMenu);
    const std::string key = entry.key;
    connect(line, &QWidget::customContextMenuRequested, this, [this, line, key](const QPoint& at) {
        QMenu* menu = contextMenu(key);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        if (menu->isEmpty()) {
            delete menu;
            return;
        }
        menu->popup(line->mapToGlobal(at));
    });
    return line;
}

QMenu* ModelsPage::contextMenu(const std::string& key) {
    auto* menu = new QMenu(this);
    for (const Entry& entry : entries()) {
        if (entry.key != key || !entry.installed || !entry.url) continue;
        const fs::path folder = *entry.url;
        menu->addAction(QStringLiteral("Show in Folder"), this, [this, folder] {
            if (reveal) reveal(folder);
        });
    }
    return menu;
}

QWidget* ModelsPage::action(const Entry& entry) {
    // The install started from this row shows its progress where the user clicked.
    if (const auto progress = rowProgress(entry)) return new StatusCapsule(Theme::Tint::loading(), *progress);
    const QString size = installSize();
    const QString estimate =
        size.isEmpty() ? QStringLiteral("Install") : QStringLiteral("Install (") + size + QStringLiteral(")");
    auto install = [this, key = entry.key] { this->install(key); };
    if (!entry.choice) {
        if (entry.kind == Kind::speech) {
            if (entry.inUse && entry.installed)
                return new StatusCapsule(Theme::Tint::done(), QStringLiteral("In use"));
            if (!entry.installed && status_.kind == Engines::Status::Kind::installing)
                return new StatusCapsule(Theme::Tint::loading(), QStringLiteral("Installing"));
            if (!entry.failure.empty())
                return roundAction(QStringLiteral("arrow.down"),
                                   size.isEmpty()
                                       ? QStringLiteral("Install again")
                                       : QStringLiteral("Install again (") + size + QStringLiteral(")"),
                                   install);
        }
        if (entry.installed) return nullptr;
        return roundAction(QStringLiteral("arrow.down"), estimate, install);
    }
    const RewriteModel& choice = *entry.choice;
    const LocalModels models = actions_.models ? actions_.models() : LocalModels(model_.home(), "");
    // The engines' model in use is known by its repository.
    if (entry.installed && choice.repo == models.languageModelRepo())
        return new StatusCapsule(Theme::Tint::done(), QStringLiteral("In use"));
    if (choice == RewriteModel::named(model_.settings().languageModelID)) {
        if (entry.installed) return new StatusCapsule(Theme::Tint::loading(), QStringLiteral("Switching"));
        return roundAction(QStringLiteral("arrow.down"), estimate, install);
    }
    if (entry.installed) {
        auto* use = new QPushButton(QStringLiteral("Use"));
        use->setToolTip(QStringLiteral("Every mode rewrites with this model from now on"));
        use->setEnabled(!isBusy());
        connect(use, &QPushButton::clicked, this, [this, choice] { choose(choice); });
        return use;
    }
    return roundAction(QStringLiteral("arrow.down"),
                       QStringLiteral("Install and use; the model in use keeps rewriting until it is ready"),
                       [this, choice, install] {
                           choose(choice);
                           install();
                       });
}

void ModelsPage::choose(const RewriteModel& choice) {
    model_.update([&choice](Settings& settings) { settings.languageModelID = choice.id; });
    render();
}

QWidget* ModelsPage::roundAction(const QString& symbolName, const QString& help, std::function<void()> run) {
    auto* button = new RoundButton(symbolName, nullptr);
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setEnabled(!isBusy());
    connect(button, &QAbstractButton::clicked, this, [run = std::move(run)] { run(); });
    return button;
}

void ModelsPage::revealInFolder(const fs::path& folder) {
    showInFileManager(folder, folder.parent_path());
}

void ModelsPage::showInFileManager(const fs::path& folder, const fs::path& opened) {
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    const bool hasFileManager = bus.isConnected() && bus.interface() &&
                                (bus.interface()->isServiceRegistered(service).value() ||
                                 bus.interface()->activatableServiceNames().value().contains(service));
    if (hasFileManager) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            service, QStringLiteral("/org/freedesktop/FileManager1"), service, QStringLiteral("ShowItems"));
        call << QStringList{text(Opener::fileAddress(folder))} << QString();
        const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ErrorMessage) return;
        log("The file manager could not show " + folder.filename().string() + ": " +
            reply.errorMessage().toStdString());
    }
    try {
        Opener::open(Opener::fileAddress(opened));
    } catch (const std::exception& error) {
        log("Kessa could not open " + opened.filename().string() + ": " + std::string(error.what()));
    }
}

}  // namespace kessa
