#include "Kessa/Windows/HistoryPage.h"

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include <QApplication>
#include <QEvent>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WidgetInk.h"
#include "Kessa/Dictation/ClipboardWatcher.h"
#include "Kessa/Dictation/Paster.h"
#include "Kessa/Platform/QtClipboard.h"
#include "Kessa/State/KessaModel.h"
#include "Kessa/Window/Orlet/EmptyStateView.h"
#include "Kessa/Window/Orlet/WindowTheme.h"
#include "Kessa/Windows/ModelsPage.h"
#include "Kessa/Windows/PageParts.h"
#include "Kessa/Windows/RecordingLine.h"
#include "Kessa/Windows/RecordingPlayer.h"
#include "Kessa/Windows/WindowNavigation.h"
#include "Kessa/Windows/WindowPalette.h"

namespace kessa {
namespace {

enum Role { kHeaderRole = Qt::UserRole + 1, kIDRole, kFirstRole };

QFont headerFont() {
    return Design::satoshi(13, Design::Weight::medium);
}

std::string zoneID(const icu::TimeZone& zone) {
    icu::UnicodeString id;
    zone.getID(id);
    std::string text;
    id.toUTF8String(text);
    return text;
}

}  // namespace

// The flat rows of the list: each day's header, then its recordings.
class HistoryPage::Rows : public QAbstractListModel {
  public:
    struct Row {
        const HistoryView::Day* day;
        const RecordingMeta* meta;  // null for the day's header
        bool first;
    };

    void set(const std::vector<HistoryView::Day>& days) {
        beginResetModel();
        rows_.clear();
        bool first = true;
        for (const HistoryView::Day& day : days) {
            rows_.push_back({&day, nullptr, first});
            first = false;
            for (const RecordingMeta& meta : day.recordings) rows_.push_back({&day, &meta, false});
        }
        endResetModel();
    }
    const Row& at(int row) const { return rows_.at(static_cast<size_t>(row)); }
    int find(const std::string& id) const {
        for (size_t row = 0; row < rows_.size(); ++row) {
            if (rows_[row].meta && rows_[row].meta->id == id) return static_cast<int>(row);
        }
        return -1;
    }
    void touchAll() {
        if (!rows_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const Row& row = at(index.row());
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole:
                return row.meta ? RecordingLine::text(*row.meta) : QString::fromStdString(row.day->title);
            case kHeaderRole:
                return row.meta == nullptr;
            case kIDRole:
                return row.meta ? QString::fromStdString(row.meta->id) : QString();
            case kFirstRole:
                return row.first;
            default:
                return {};
        }
    }

  private:
    std::vector<Row> rows_;
};

// Paints day headers and closed cards; the open card's row is as tall as its widget.
class HistoryPage::Delegate : public QStyledItemDelegate {
  public:
    explicit Delegate(HistoryPage& page) : page_(page) {}

    int height(const Rows::Row& row, int width) const {
        if (!row.meta) {
            const int text = QFontMetrics(headerFont()).height();
            return (row.first ? 0 : kItemSpacing + kLaterDayPadding) + text + 2;
        }
        if (page_.openCard_ && page_.expanded_ == row.meta->id)
            return kItemSpacing + page_.openCard_->heightForWidth(width);
        const std::string key = row.meta->id + (page_.selecting_ ? "+" : "");
        auto found = heights_.find(key);
        if (found == heights_.end() || found->second.first != width) {
            found = heights_
                        .insert_or_assign(key, std::pair{width, RecordingCard::closedHeight(
                                                                    *row.meta, width, page_.selecting_)})
                        .first;
        }
        return kItemSpacing + found->second.second;
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const int width = page_.list_->viewport()->width();
        return QSize(width, height(page_.rows_->at(index.row()), width));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const Rows::Row& row = page_.rows_->at(index.row());
        if (!row.meta) {
            painter->save();
            painter->setFont(headerFont());
            painter->setPen(Theme::Ink::secondary());
            const QRect text = option.rect.adjusted(4, 0, -4, -2);
            painter->drawText(text, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                              QString::fromStdString(row.day->title));
            painter->restore();
            return;
        }
        if (page_.openCard_ && page_.expanded_ == row.meta->id) return;
        const QRect card = option.rect.adjusted(0, kItemSpacing, 0, 0);
        RecordingCard::paintClosed(*painter, card, *row.meta, page_.selecting_,
                                   page_.selected_.contains(row.meta->id),
                                   option.state.testFlag(QStyle::State_MouseOver));
    }

  private:
    HistoryPage& page_;
    // Closed-card heights by recording (and selection mark): records never change after saving.
    mutable std::unordered_map<std::string, std::pair<int, int>> heights_;
};

const std::vector<HistoryView::Day>& HistoryPage::Grouping::days(const KessaModel& model,
                                                                 const std::string& query,
                                                                 RecordingMeta::Date today,
                                                                 RecordingMeta::Date now) {
    const auto key = std::tuple{model.historyRevision(), query, today};
    if (made_ == key) return days_;
    days_ = HistoryView::days(index_.search(model.recordings(), query), now);
    made_ = key;
    return days_;
}

HistoryPage::HistoryPage(KessaModel& model, WindowNavigation& navigation, const WindowActions& actions,
                         QWidget* parent)
    : QWidget(parent),
      clock([] { return std::chrono::system_clock::now(); }),
      model_(model),
      navigation_(navigation),
      actions_(actions),
      player_(std::make_unique<RecordingPlayer>()),
      clipboard_(std::make_unique<QtClipboard>()),
      alive_(std::make_shared<bool>(true)) {
    setObjectName("historyPage");
    useWindowPalette(*this);
    today_ = dayStart();
    {
        std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
        hostZone_ = zoneID(*host);
    }
    shownQuery_ = navigation_.historyQuery();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kItemSpacing);
    bar_ = new QWidget;
    bar_->setObjectName("selectionBar");
    auto* barRow = new QHBoxLayout(bar_);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(10);
    column->addWidget(bar_);
    emptyHolder_ = new QWidget;
    auto* emptyLayout = new QVBoxLayout(emptyHolder_);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(emptyHolder_);

    list_ = new QListView;
    list_->setObjectName("historyList");
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setMouseTracking(true);
    list_->setUniformItemSizes(false);
    list_->setResizeMode(QListView::Adjust);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setAutoFillBackground(false);
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet("QListView { background: transparent; } QListView::item { padding: 0; }");
    list_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    rows_ = new Rows;
    rows_->setParent(this);
    delegate_ = new Delegate(*this);
    delegate_->setParent(this);
    list_->setModel(rows_);
    list_->setItemDelegate(delegate_);
    column->addWidget(list_);
    column->addStretch();

    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        const QString id = index.data(kIDRole).toString();
        if (!id.isEmpty()) cardTapped(id.toStdString());
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QString id = list_->indexAt(at).data(kIDRole).toString();
        const RecordingMeta* meta = id.isEmpty() ? nullptr : find(id.toStdString());
        if (!meta) return;
        QMenu* menu = RecordingCard::contextMenu(*meta, cardActions(*meta), list_);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(list_->viewport()->mapToGlobal(at));
    });

    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape_->setContext(Qt::WindowShortcut);
    escape_->setEnabled(false);
    connect(escape_, &QShortcut::activated, this, [this] {
        if (expanded_) cardTapped(*expanded_);
    });

    auto* minute = new QTimer(this);
    minute->setInterval(60 * 1000);
    connect(minute, &QTimer::timeout, this, &HistoryPage::checkDay);
    minute->start();
    qApp->installEventFilter(this);

    connect(&model_, &KessaModel::historyRevisionChanged, this, &HistoryPage::historyChanged);
    connect(&model_, &KessaModel::problemChanged, this, [this] {
        // A failed deletion leaves its recordings listed: they may be deleted again.
        if (model_.problem() && model_.problem()->starts_with("A recording could not be deleted"))
            deleting_.clear();
    });
    connect(&navigation_, &WindowNavigation::changed, this, &HistoryPage::navigationChanged);
    rebuild();
    indexHistory();
}

void HistoryPage::indexHistory() {
    auto* watcher = new QFutureWatcher<HistoryIndex>(this);
    connect(watcher, &QFutureWatcher<HistoryIndex>::finished, this, [this, watcher] {
        grouping_.adopt(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(
        QtConcurrent::run([records = model_.recordings(), index = grouping_.index()]() mutable {
            index.update(records);
            return index;
        }));
}

HistoryPage::~HistoryPage() {
    *alive_ = false;
    qApp->removeEventFilter(this);
}

const std::vector<HistoryView::Day>& HistoryPage::days() {
    return grouping_.days(model_, navigation_.historyQuery(), today_, clock());
}

const RecordingMeta* HistoryPage::find(const std::string& id) const {
    for (const RecordingMeta& meta : model_.recordings()) {
        if (meta.id == id) return &meta;
    }
    return nullptr;
}

RecordingMeta::Date HistoryPage::dayStart() const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (U_FAILURE(status)) return {};
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(clock().time_since_epoch());
    calendar->setTime(static_cast<UDate>(now.count()), status);
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    const UDate start = calendar->getTime(status);
    return RecordingMeta::Date(std::chrono::milliseconds(static_cast<std::int64_t>(start)));
}

void HistoryPage::checkDay() {
    std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    const std::string zone = zoneID(*host);
    if (zone != hostZone_) {
        // ICU keeps the zone it read first: the new host zone must be handed over.
        hostZone_ = zone;
        icu::TimeZone::adoptDefault(host.release());
    }
    const RecordingMeta::Date start = dayStart();
    if (start == today_) return;
    today_ = start;
    rebuild();
}

bool HistoryPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowActivate && watched == window()) checkDay();
    return QWidget::eventFilter(watched, event);
}

void HistoryPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    QTimer::singleShot(0, this, [this] { fitList(); });
}

void HistoryPage::navigationChanged() {
    if (navigation_.historyQuery() != shownQuery_) {
        shownQuery_ = navigation_.historyQuery();
        keepSelectionShown();
        rebuild();
        return;
    }
    escape_->setEnabled(expanded_ && !navigation_.historyDetailsID());
}

void HistoryPage::historyChanged() {
    for (auto it = deleting_.begin(); it != deleting_.end();) {
        it = find(*it) ? std::next(it) : deleting_.erase(it);
    }
    if (expanded_ && !find(*expanded_)) expanded_.reset();
    keepSelectionShown();
    rebuild();
    indexHistory();
}

void HistoryPage::keepSelectionShown() {
    std::set<std::string> shown;
    for (const HistoryView::Day& day : days()) {
        for (const RecordingMeta& meta : day.recordings) {
            if (selected_.contains(meta.id)) shown.insert(meta.id);
        }
    }
    selected_ = std::move(shown);
}

void HistoryPage::rebuild() {
    const std::vector<HistoryView::Day>& shown = days();
    if (openCard_) {
        openCard_->hide();
        openCard_->deleteLater();
        openCard_ = nullptr;
    }
    rows_->set(shown);
    delete empty_;
    empty_ = nullptr;
    if (shown.empty()) {
        const bool query = !navigation_.historyQuery().empty();
        empty_ = new EmptyStateView(
            "clock.arrow.circlepath", Theme::Tile::purple(), query ? "Nothing matches" : "No recordings yet",
            query ? "Search looks through what you said and what was pasted."
                  : "Every dictation lands here with its audio and what Kessa did with it.");
        emptyHolder_->layout()->addWidget(empty_);
    }
    list_->setVisible(!shown.empty());
    refreshOpenCard();
    refreshBar();
    fitList();
}

void HistoryPage::refreshOpenCard() {
    if (openCard_) {
        openCard_->hide();
        openCard_->deleteLater();
        openCard_ = nullptr;
    }
    escape_->setEnabled(expanded_ && !navigation_.historyDetailsID());
    if (!expanded_) return;
    const int row = rows_->find(*expanded_);
    const RecordingMeta* meta = row < 0 ? nullptr : rows_->at(row).meta;
    if (!meta) return;
    auto* card = new RecordingCard(*meta, model_.modes(), *player_, model_.history().audioURL(meta->id),
                                   originals_.contains(meta->id), reprocessing_.contains(meta->id),
                                   cardActions(*meta));
    auto* holder = new QWidget;
    auto* margins = new QVBoxLayout(holder);
    margins->setContentsMargins(0, kItemSpacing, 0, 0);
    margins->addWidget(card);
    openCard_ = card;
    list_->setIndexWidget(rows_->index(row), holder);
}

void HistoryPage::fitList() {
    if (!list_->isVisible() && rows_->rowCount() == 0) return;
    const int width = list_->viewport()->width();
    int total = 0;
    for (int row = 0; row < rows_->rowCount(); ++row) total += delegate_->height(rows_->at(row), width);
    list_->doItemsLayout();
    list_->setFixedHeight(total);
}

QRect HistoryPage::cardRect(const std::string& id) const {
    const int row = rows_->find(id);
    if (row < 0) return {};
    return list_->visualRect(rows_->index(row)).adjusted(0, kItemSpacing, 0, 0);
}

void HistoryPage::refreshBar() {
    auto* row = static_cast<QHBoxLayout*>(bar_->layout());
    clearLayout(*row);
    const auto button = [&](const QString& title, std::function<void()> action) {
        auto* push = new PillButton(title, PillButtonStyle(false, true));
        push->setObjectName(title);
        connect(push, &QAbstractButton::clicked, this, std::move(action));
        row->addWidget(push);
        return push;
    };
    if (!selecting_) {
        row->addStretch();
        button("Select", [this] { setSelecting(true); })->setEnabled(!model_.recordings().empty());
        return;
    }
    QLabel* count = plainLabel(QString("%1 selected").arg(selected_.size()),
                               Design::satoshi(12, Design::Weight::medium), Theme::Ink::secondary(), nullptr);
    count->setObjectName("selectedCount");
    row->addWidget(count);
    row->addStretch();
    button("Select all", [this] { selectAll(); });
    button("Delete", [this] {
        remove(selected_);
        setSelecting(false);
    })->setEnabled(!selected_.empty());
    button("Done", [this] { setSelecting(false); });
}

void HistoryPage::setSelecting(bool on) {
    selecting_ = on;
    selected_.clear();
    if (on) expanded_.reset();
    rebuild();
}

void HistoryPage::selectAll() {
    selected_.clear();
    for (const HistoryView::Day& day : days()) {
        for (const RecordingMeta& meta : day.recordings) selected_.insert(meta.id);
    }
    rows_->touchAll();
    refreshBar();
}

void HistoryPage::cardTapped(const std::string& id) {
    if (selecting_) {
        if (!selected_.erase(id)) selected_.insert(id);
        const int row = rows_->find(id);
        if (row >= 0) emit rows_->dataChanged(rows_->index(row), rows_->index(row));
        refreshBar();
        return;
    }
    if (expanded_ == id)
        expanded_.reset();
    else
        expanded_ = id;
    refreshOpenCard();
    fitList();
}

void HistoryPage::remove(const std::set<std::string>& ids) {
    std::set<std::string> sending;
    for (const std::string& id : ids) {
        if (!deleting_.contains(id)) sending.insert(id);
    }
    if (sending.empty()) return;
    // With its card gone nothing else could stop the sound of a deleted recording.
    if (player_->playingID() && sending.contains(*player_->playingID())) player_->stop();
    deleting_.insert(sending.begin(), sending.end());
    model_.deleteRecordings(sending);
}

void HistoryPage::reprocess(const RecordingMeta& meta, const Mode& mode) {
    if (reprocessing_.contains(meta.id)) return;
    reprocessing_.insert(meta.id);
    if (openCard_ && openCard_->meta().id == meta.id) openCard_->setReprocessing(true);
    if (!actions_.reprocess) {
        reprocessing_.erase(meta.id);
        if (openCard_ && openCard_->meta().id == meta.id) openCard_->setReprocessing(false);
        return;
    }
    QPointer<HistoryPage> page(this);
    const std::string id = meta.id;
    actions_.reprocess(meta, mode, [page, id](std::optional<RecordingMeta>) {
        // The run finishes whether or not the page is still shown.
        if (!page) return;
        page->reprocessing_.erase(id);
        if (page->openCard_ && page->openCard_->meta().id == id) page->openCard_->setReprocessing(false);
    });
}

RecordingCard::Actions HistoryPage::cardActions(const RecordingMeta& meta) {
    const std::string id = meta.id;
    RecordingCard::Actions actions;
    actions.toggle = [this, id] { cardTapped(id); };
    actions.showDetails = [this, id] { navigation_.setHistoryDetailsID(id); };
    actions.reprocess = [this, id](const Mode& mode) {
        if (const RecordingMeta* found = find(id)) reprocess(RecordingMeta(*found), mode);
    };
    actions.remove = [this, id] { remove({id}); };
    actions.showOriginalChanged = [this, id](bool on) {
        if (on)
            originals_.insert(id);
        else
            originals_.erase(id);
        QTimer::singleShot(0, this, [this] { fitList(); });
    };
    actions.copy = [this](const std::string& text) { copy(text); };
    actions.reveal = [this, meta] { reveal(meta); };
    return actions;
}

void HistoryPage::copy(const std::string& text) {
    Paster::copy(text, *clipboard_, [] { ClipboardWatcher::shared().noteOwnWrite(); });
}

void HistoryPage::reveal(const RecordingMeta& meta) {
    // A recording without audio shows its folder.
    const std::filesystem::path audio = model_.history().audioURL(meta.id);
    std::error_code error;
    ModelsPage::showInFileManager(std::filesystem::exists(audio, error) ? audio : audio.parent_path(),
                                  audio.parent_path());
}

}  // namespace kessa
