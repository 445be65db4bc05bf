#include "Kessa/Windows/MeetingsPage.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Design/Symbols.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WidgetInk.h"
#include "Kessa/State/KessaModel.h"
#include "Kessa/Window/Orlet/EmptyStateView.h"
#include "Kessa/Window/Orlet/OrletBackground.h"
#include "Kessa/Window/Orlet/OrletDivider.h"
#include "Kessa/Window/Orlet/OrletRow.h"
#include "Kessa/Window/Orlet/OrletSection.h"
#include "Kessa/Window/Orlet/SegmentedControl.h"
#include "Kessa/Window/Orlet/Spinner.h"
#include "Kessa/Window/Orlet/StatusCapsule.h"
#include "Kessa/Window/Orlet/SymbolTile.h"
#include "Kessa/Window/Orlet/WindowTheme.h"
#include "Kessa/Windows/LocaleText.h"
#include "Kessa/Windows/PageParts.h"
#include "Kessa/Windows/ProblemRow.h"
#include "Kessa/Windows/RetentionTitle.h"
#include "Kessa/Windows/WindowPalette.h"
#include "KessaCore/Meetings/Store/MeetingStore.h"
#include "KessaCore/Meetings/View/MeetingViewRules.h"

namespace kessa {

// The meetings as last read, one row each; a reload that keeps the order updates rows in place.
class MeetingListModel : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::AccessibleTextRole) {
            return titles_[static_cast<size_t>(index.row())];
        }
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
    }
    const MeetingRow& row(int index) const { return rows_.at(static_cast<size_t>(index)); }

    // Answers whether the rows were reset (their order or number changed), which closes any editor.
    bool show(std::vector<MeetingRow> rows, std::vector<QString> titles) {
        bool sameOrder = rows.size() == rows_.size();
        for (size_t i = 0; sameOrder && i < rows.size(); ++i) sameOrder = rows[i].id == rows_[i].id;
        if (!sameOrder) {
            beginResetModel();
            rows_ = std::move(rows);
            titles_ = std::move(titles);
            endResetModel();
            return true;
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i] == rows_[i] && titles[i] == titles_[i]) continue;
            rows_[i] = std::move(rows[i]);
            titles_[i] = std::move(titles[i]);
            const QModelIndex changed = index(static_cast<int>(i));
            emit dataChanged(changed, changed);
        }
        return false;
    }

  private:
    std::vector<MeetingRow> rows_;
    std::vector<QString> titles_;
};

namespace {

constexpr int kRowHeight = 52;
// The width the alert's own texts wrap at.
constexpr int kAlertTextWidth = 300;
constexpr int kDividerInset = 52;
constexpr int kSidePadding = 16;
constexpr int kTileSize = 26;

// Paints each line as the page lays it out, and edits the title in place: Return and focus loss
// commit, Escape closes without committing.
class MeetingDelegate : public QStyledItemDelegate {
  public:
    MeetingDelegate(MeetingsPage& page, MeetingListModel& model, QObject* parent)
        : QStyledItemDelegate(parent), page_(page), model_(model) {
        connect(this, &QAbstractItemDelegate::closeEditor, this,
                [this](QWidget*, QAbstractItemDelegate::EndEditHint) { page_.cancelRenaming(); });
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return {200, kRowHeight + (index.row() > 0 ? 1 : 0)};
    }

    // The line below its divider.
    static QRect lineRect(const QRect& item, int row) { return item.adjusted(0, row > 0 ? 1 : 0, 0, 0); }
    static QRect removeRect(const QRect& line) {
        return QRect(line.right() - kSidePadding - 11 - 12 - 24, line.center().y() - 12, 24, 24);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const MeetingRow& row = model_.row(index.row());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (index.row() > 0) {
            painter->fillRect(QRect(option.rect.left() + kDividerInset, option.rect.top(),
                                    option.rect.width() - kDividerInset - 16, 1),
                              Theme::Window::separator());
        }
        const QRect line = lineRect(option.rect, index.row());
        if (option.state & QStyle::State_MouseOver) painter->fillRect(line, Theme::Window::hover());
        int x = line.left() + kSidePadding;
        SymbolTile::paint(
            *painter, QRectF(x, line.center().y() - kTileSize / 2.0, kTileSize, kTileSize), "video.fill",
            row.state == MeetingState::recording ? Theme::Tint::recording() : Theme::Tile::teal());
        x += kTileSize + 12;

        int right = line.right() - kSidePadding;
        Symbols::draw(*painter, "chevron.right", QRectF(right - 11, line.top(), 11, line.height()), 11,
                      Theme::Ink::tertiary());
        right -= 11 + 12;
        if (const auto status = page_.status(row)) {
            const QSize size = StatusCapsule::size(*status, StatusCapsule::defaultFont());
            right -= size.width();
            StatusCapsule::paint(
                *painter, QRectF(QPoint(right, line.center().y() - size.height() / 2), size),
                row.state == MeetingState::processing ? Theme::Tint::processing() : Theme::Tint::recording(),
                *status, StatusCapsule::defaultFont());
        } else {
            const QRect remove = removeRect(line);
            Symbols::draw(*painter, "xmark", QRectF(remove), 10, Theme::Ink::secondary());
            right = remove.left();
        }
        right -= 12;

        const QRect text(x, line.top(), std::max(0, right - x), line.height());
        const QFont titleFont = Theme::Font::rowTitle();
        const QFont detailFont = Theme::Font::rowDetail();
        const QFontMetrics titleMetrics(titleFont), detailMetrics(detailFont);
        const int block = titleMetrics.height() + 2 + detailMetrics.height();
        const int top = text.center().y() - block / 2;
        if (page_.renaming() != row.id) {
            painter->setFont(titleFont);
            painter->setPen(Theme::Ink::primary());
            painter->drawText(QRect(text.left(), top, text.width(), titleMetrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter,
                              titleMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        }
        painter->setFont(detailFont);
        painter->setPen(Theme::Ink::secondary());
        painter->drawText(
            QRect(text.left(), top + titleMetrics.height() + 2, text.width(), detailMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            detailMetrics.elidedText(QString::fromStdString(page_.detail(row)), Qt::ElideRight,
                                     text.width()));
        painter->restore();
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* editor = new QLineEdit(parent);
        editor->setObjectName("meetingName");
        editor->setPlaceholderText("Meeting name");
        editor->setFrame(false);
        editor->setFont(Theme::Font::rowTitle());
        editor->setStyleSheet("QLineEdit { background: transparent; }");
        setInk(*editor, Theme::Ink::primary());
        // The page holds the text as it is typed, so that a rebuilt list can open the field again with it.
        QObject::connect(editor, &QLineEdit::textEdited, editor,
                         [page = &page_](const QString& text) { page->setDraft(text.toStdString()); });
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex&) const override {
        static_cast<QLineEdit*>(editor)->setText(QString::fromStdString(page_.draft()));
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        page_.setDraft(static_cast<QLineEdit*>(editor)->text().toStdString());
        page_.finishRenaming(model_.row(index.row()));
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override {
        const QRect line = lineRect(option.rect, index.row());
        const int left = line.left() + kSidePadding + kTileSize + 12;
        const int height = QFontMetrics(Theme::Font::rowTitle()).height() + 4;
        const int block = height - 2 + QFontMetrics(Theme::Font::rowDetail()).height();
        editor->setGeometry(left - 2, line.center().y() - block / 2 - 2, removeRect(line).left() - left - 12,
                            height);
    }

    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (event->type() != QEvent::MouseButtonRelease) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || page_.renaming() == model_.row(index.row()).id) return false;
        const MeetingRow row = model_.row(index.row());
        const QRect line = lineRect(option.rect, index.row());
        if (!page_.status(row) && removeRect(line).contains(mouse->position().toPoint())) {
            page_.confirmDeletion(row);
        } else {
            open(row.id);
        }
        return true;
    }

    std::function<void(const std::string&)> open;

  private:
    MeetingsPage& page_;
    MeetingListModel& model_;
};

// A list that is as tall as its rows: the page scrolls, not the list.
class MeetingList : public QListView {
  public:
    using QListView::QListView;
    QSize sizeHint() const override {
        int height = 0;
        for (int i = 0; i < model()->rowCount(); ++i) height += sizeHintForRow(i);
        return {QListView::sizeHint().width(), height};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

QWidget* cardButton(const QString& title, PillButtonStyle style, std::function<void()> action) {
    auto* button = new PillButton(title, style);
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] { action(); });
    return button;
}

}  // namespace

std::vector<MeetingLanguages::Choice> MeetingLanguages::choices(const std::vector<std::string>& recogniser) {
    std::vector<Choice> list{{"auto", "Auto"}};
    for (const std::string& code : recogniser) list.push_back({code, LocaleText::nativeLanguageName(code)});
    return list;
}

std::string MeetingsPage::elapsed(double seconds) {
    return MeetingViewRules::elapsed(seconds);
}

MeetingsPage::MeetingsPage(KessaModel& model, AbstractMeetingRecorder& recorder, MeetingAction open,
                           MeetingAction closeMeeting, std::vector<MeetingLanguages::Choice> languages,
                           QWidget* parent)
    : QWidget(parent),
      model_(model),
      recorder_(recorder),
      open_(std::move(open)),
      closeMeeting_(std::move(closeMeeting)),
      shownRetention_(model.settings().keepMeetingAudioFor) {
    useWindowPalette(*this);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(22);

    card_ = new QWidget;
    card_->setObjectName("recordCard");
    new QVBoxLayout(card_);
    card_->layout()->setContentsMargins(0, 0, 0, 0);
    page->addWidget(card_);
    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, this, [this] {
        if (cardDetail_) cardDetail_->setText(cardDetail());
    });

    problemHolder_ = new QWidget;
    new QVBoxLayout(problemHolder_);
    problemHolder_->layout()->setContentsMargins(0, 0, 0, 0);
    page->addWidget(problemHolder_);

    // The settings.
    detection_ = new SegmentedControl({"Ask", "Record", "Off"});
    connect(detection_, &SegmentedControl::chosen, this, [this](int index) {
        static constexpr MeetingDetection kOrder[] = {MeetingDetection::notify, MeetingDetection::autoRecord,
                                                      MeetingDetection::off};
        model_.update([&](Settings& settings) { settings.meetingDetection = kOrder[index]; });
        showSettings();
    });
    language_ = new QComboBox;
    language_->setFixedWidth(190);
    for (const auto& choice : languages) {
        language_->addItem(QString::fromStdString(choice.name), QString::fromStdString(choice.code));
    }
    offered_ = language_->count();
    connect(language_, &QComboBox::activated, this, [this](int index) {
        const std::string code = language_->itemData(index).toString().toStdString();
        model_.update([&](Settings& settings) { settings.meetingLanguage = code; });
        showSettings();
    });
    retention_ = new QComboBox;
    for (RetentionPeriod period : kRetentionPeriodTexts.allCases()) {
        retention_->addItem(title(period), static_cast<int>(period));
    }
    connect(retention_, &QComboBox::activated, this, [this](int index) {
        const auto period = static_cast<RetentionPeriod>(retention_->itemData(index).toInt());
        model_.update([&](Settings& settings) { settings.keepMeetingAudioFor = period; });
        showSettings();
    });
    for (QComboBox* picker : {language_, retention_}) useWindowPalette(*picker);
    const QString browsers = "Firefox, Chrome, Chromium, Brave, Vivaldi or Edge";
    auto* settings = new OrletSection(
        QString("Recording"), std::nullopt, true,
        {new OrletRow(
             "When a call starts", std::nullopt,
             "Kessa notices Zoom, Microsoft Teams, Webex, Slack, Discord and Skype using the microphone. "
             "It can ask before recording, record by itself, or do nothing. A meeting in " +
                 browsers +
                 " is recorded from here: its window only while it shows the meeting's tab, and only the "
                 "page, not the other tabs' names. Its sound is the browser's, so another tab playing "
                 "sound is recorded too.",
             detection_),
         new OrletDivider,
         new OrletRow("Language", std::nullopt,
                      "Auto lets Parakeet decide each sentence. A language keeps its alphabet and helps the "
                      "screen's text be read; it does not stop a sentence said in another language.",
                      language_),
         new OrletDivider,
         new OrletRow(
             "Keep the sound for", std::nullopt,
             "A meeting's sound is most of its size (about 14 MB an hour). Its transcript, its frames and "
             "the text on screen are kept whatever you choose.",
             retention_)});
    page->addWidget(settings);

    // The list.
    listModel_ = new MeetingListModel(this);
    list_ = new MeetingList;
    list_->setObjectName("meetings");
    list_->setModel(listModel_);
    auto* delegate = new MeetingDelegate(*this, *listModel_, list_);
    delegate->open = [this](const std::string& id) {
        if (open_) open_(id);
    };
    list_->setItemDelegate(delegate);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setUniformItemSizes(false);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet("QListView { background: transparent; }");
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = list_->indexAt(at);
        if (!index.isValid() || renaming_ == listModel_->row(index.row()).id) return;
        contextMenu(listModel_->row(index.row()))->popup(list_->viewport()->mapToGlobal(at));
    });
    empty_ = new EmptyStateView("person.2.wave.2.fill", Theme::Tile::teal(), "No meetings yet",
                                "A recorded meeting keeps what was said and what its window showed, on this "
                                "computer only.");
    page->addWidget(new OrletSection(QString("Meetings"), std::nullopt, true, {empty_, list_}));

    connect(&recorder_, &AbstractMeetingRecorder::revisionChanged, this, &MeetingsPage::reload);
    connect(&recorder_, &AbstractMeetingRecorder::stateChanged, this, [this] {
        rebuildCard();
        reload();
        // A line's "Live" or "Finishing" follows the recorder, not the row.
        list_->viewport()->update();
    });
    connect(&recorder_, &AbstractMeetingRecorder::windowLostChanged, this, &MeetingsPage::rebuildCard);
    connect(&recorder_, &AbstractMeetingRecorder::problemChanged, this, &MeetingsPage::showProblem);
    connect(&model_, &KessaModel::settingsChanged, this, &MeetingsPage::settingsChanged);
    rebuildCard();
    showProblem();
    showSettings();
    reload();
}

MeetingsPage::~MeetingsPage() = default;

QString MeetingsPage::cardTitle() const {
    switch (recorder_.state().kind) {
        case AbstractMeetingRecorder::State::Kind::idle:
            return "Record a meeting";
        case AbstractMeetingRecorder::State::Kind::picking:
            return "Pick the meeting's window";
        case AbstractMeetingRecorder::State::Kind::recording:
            return recorder_.windowLost() ? "Recording the sound only" : "Recording a meeting";
        case AbstractMeetingRecorder::State::Kind::finishing:
            return "Finishing the meeting";
    }
    return {};
}

QString MeetingsPage::cardDetail(std::chrono::system_clock::time_point now) const {
    const auto state = recorder_.state();
    switch (state.kind) {
        case AbstractMeetingRecorder::State::Kind::idle:
            return "Your microphone, the call's sound and the text in its window.";
        case AbstractMeetingRecorder::State::Kind::picking:
            return "Click the meeting's window, or press Esc.";
        case AbstractMeetingRecorder::State::Kind::finishing:
            return "Writing the last lines.";
        case AbstractMeetingRecorder::State::Kind::recording: {
            const double seconds = std::chrono::duration<double>(now - state.started).count();
            return QString::fromStdString(elapsed(seconds)) + " · " +
                   (recorder_.windowLost() ? "the window went away: pick it again to see the screen"
                                           : "tell the others they are recorded");
        }
    }
    return {};
}

void MeetingsPage::rebuildCard() {
    QLayout* holder = card_->layout();
    clearLayout(*holder);
    const auto kind = recorder_.state().kind;
    const bool recording = kind == AbstractMeetingRecorder::State::Kind::recording;
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);
    row->addWidget(recording ? new SymbolTile("record.circle.fill", Theme::Tint::recording(), 36)
                             : new SymbolTile("person.2.wave.2.fill", Theme::Tile::teal(), 36));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    QFont titleFont = Theme::Font::rowTitle();
    titleFont.setWeight(QFont::DemiBold);
    QLabel* title = plainLabel(cardTitle(), titleFont, Theme::Ink::primary(), nullptr);
    title->setObjectName("cardTitle");
    texts->addWidget(title);
    QFont detailFont = Theme::Font::rowDetail();
    cardDetail_ = plainLabel(cardDetail(), detailFont, Theme::Ink::secondary(), nullptr);
    cardDetail_->setObjectName("cardDetail");
    cardDetail_->setWordWrap(true);
    texts->addWidget(cardDetail_);
    row->addLayout(texts, 1);
    row->addSpacing(12);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    switch (kind) {
        case AbstractMeetingRecorder::State::Kind::idle:
            actions->addWidget(cardButton("Record", PillButtonStyle(true), [this] { recorder_.start(); }));
            break;
        case AbstractMeetingRecorder::State::Kind::picking:
        case AbstractMeetingRecorder::State::Kind::finishing:
            actions->addWidget(new Spinner);
            break;
        case AbstractMeetingRecorder::State::Kind::recording: {
            if (recorder_.windowLost()) {
                actions->addWidget(cardButton("Pick the window", {}, [this] { recorder_.pickAgain(); }));
            }
            actions->addWidget(cardButton("Open", {}, [this] {
                if (open_) open_(recorder_.state().meeting);
            }));
            PillButtonStyle stop;
            stop.prominent = true;
            stop.tint = Theme::Tint::recording();
            actions->addWidget(cardButton("Stop", stop, [this] { recorder_.stop(); }));
            break;
        }
    }
    row->addLayout(actions);
    holder->addWidget(orletGroup(content, 18));
    if (recording) {
        ticker_.start();
    } else {
        ticker_.stop();
    }
}

ProblemRow* MeetingsPage::problemRow() const {
    return problemHolder_->isHidden() ? nullptr : problem_;
}

void MeetingsPage::showProblem() {
    const auto& problem = recorder_.problem();
    if (!problem) {
        problemHolder_->hide();
        return;
    }
    if (!problem_) {
        problem_ = new ProblemRow({}, [this] { recorder_.setProblem(std::nullopt); });
        problemHolder_->layout()->addWidget(problem_);
    }
    problem_->setText(QString::fromStdString(*problem));
    problemHolder_->show();
}

void MeetingsPage::showSettings() {
    const Settings& settings = model_.settings();
    switch (settings.meetingDetection) {
        case MeetingDetection::notify:
            detection_->setCurrent(0);
            break;
        case MeetingDetection::autoRecord:
            detection_->setCurrent(1);
            break;
        case MeetingDetection::off:
            detection_->setCurrent(2);
            break;
    }
    showLanguage(settings.meetingLanguage);
    retention_->setCurrentIndex(retention_->findData(static_cast<int>(settings.keepMeetingAudioFor)));
}

void MeetingsPage::showLanguage(const std::string& code) {
    // A stored language the recogniser does not offer (yet: its model is still loading) is shown by
    // its name, not as "Auto", so that looking at the page does not change what a meeting is read in.
    while (language_->count() > offered_) language_->removeItem(language_->count() - 1);
    int index = language_->findData(QString::fromStdString(code));
    if (index < 0 && !code.empty() && code != "auto") {
        language_->addItem(QString::fromStdString(LocaleText::nativeLanguageName(code)),
                           QString::fromStdString(code));
        index = language_->count() - 1;
    }
    language_->setCurrentIndex(std::max(0, index));
}

void MeetingsPage::setLanguages(const std::vector<MeetingLanguages::Choice>& languages) {
    // The status changes with every step of an install; an open list is left alone when nothing changed.
    bool same = static_cast<int>(languages.size()) == offered_;
    for (int i = 0; same && i < offered_; ++i)
        same = language_->itemData(i).toString().toStdString() == languages[i].code;
    if (same) return;
    language_->clear();
    for (const auto& choice : languages)
        language_->addItem(QString::fromStdString(choice.name), QString::fromStdString(choice.code));
    offered_ = language_->count();
    showLanguage(model_.settings().meetingLanguage);
}

void MeetingsPage::settingsChanged() {
    showSettings();
    const RetentionPeriod now = model_.settings().keepMeetingAudioFor;
    if (now == shownRetention_) return;
    shownRetention_ = now;
    recorder_.applyRetention();
}

std::string MeetingsPage::detail(const MeetingRow& row) const {
    std::string text = MeetingViewRules::dateAndTime(row.startedAt);
    if (row.durationMs) {
        text += " · " + elapsed(static_cast<double>(*row.durationMs) / 1000);
    } else if (row.state == MeetingState::recording) {
        text += " · recording";
    }
    return text;
}

std::optional<QString> MeetingsPage::status(const MeetingRow& row) const {
    switch (row.state) {
        case MeetingState::recording:
            return recorder_.isRecording() ? "Live" : "Finishing";
        case MeetingState::processing:
            return "Finding who spoke";
        case MeetingState::done:
        case MeetingState::failed:
            return std::nullopt;
    }
    return std::nullopt;
}

bool MeetingsPage::deletable(const MeetingRow& row) {
    return row.state != MeetingState::recording && row.state != MeetingState::processing;
}

QMenu* MeetingsPage::contextMenu(const MeetingRow& row) {
    if (menu_) menu_->deleteLater();
    menu_ = new QMenu(this);
    useWindowPalette(*menu_);
    const std::string id = row.id;
    menu_->addAction("Open", this, [this, id] {
        if (open_) open_(id);
    });
    menu_->addAction("Rename", this, [this, row] { startRenaming(row); });
    menu_->addSeparator();
    // Qt has no destructive role for menu entries: deleting stays last, after the separator.
    QAction* remove = menu_->addAction("Delete…", this, [this, row] { confirmDeletion(row); });
    remove->setEnabled(deletable(row));
    return menu_;
}

void MeetingsPage::startRenaming(const MeetingRow& row) {
    for (int i = 0; i < listModel_->rowCount(); ++i) {
        if (listModel_->row(i).id != row.id) continue;
        draft_ = displayTitle(row);
        renaming_ = row.id;
        const QModelIndex index = listModel_->index(i);
        list_->edit(index);
        if (auto* field = list_->indexWidget(index)) field->setFocus();
        if (auto* field = list_->viewport()->findChild<QLineEdit*>("meetingName")) field->setFocus();
        return;
    }
}

QLineEdit* MeetingsPage::titleField() const {
    for (auto* field : list_->viewport()->findChildren<QLineEdit*>("meetingName"))
        if (!field->isHidden()) return field;
    return nullptr;
}

void MeetingsPage::reopenRenaming(int cursor, bool focused) {
    for (int i = 0; i < listModel_->rowCount(); ++i) {
        if (listModel_->row(i).id != *renaming_) continue;
        const QModelIndex index = listModel_->index(i);
        list_->edit(index);
        if (QLineEdit* field = titleField()) {
            if (cursor >= 0) field->setCursorPosition(cursor);
            if (focused) field->setFocus();
        }
        return;
    }
    // The meeting itself went away.
    renaming_.reset();
}

void MeetingsPage::finishRenaming(const MeetingRow& row) {
    if (renaming_ != row.id) return;
    renaming_.reset();
    if (draft_ == displayTitle(row)) return;
    recorder_.rename(row.id, draft_);
}

void MeetingsPage::confirmDeletion(const MeetingRow& row) {
    if (confirmation_) return;
    deleting_ = row;
    confirmation_ = Alert::confirmation("Delete this meeting?",
                                        "Its transcript, frames and sound are removed from this computer.",
                                        "Delete", this);
    // The meeting in question, named as its line is and with when it began: titles repeat.
    auto* presented = new QWidget;
    presented->setObjectName(QStringLiteral("deleting"));
    auto* lines = new QVBoxLayout(presented);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    QLabel* name = plainLabel(QString::fromStdString(displayTitle(row)),
                              Design::satoshi(13, Design::Weight::medium), Theme::Ink::primary(), presented);
    name->setWordWrap(true);
    name->setFixedWidth(kAlertTextWidth);
    lines->addWidget(name);
    lines->addWidget(plainLabel(QString::fromStdString(MeetingViewRules::dateAndTime(row.startedAt)),
                                Design::satoshi(12, Design::Weight::regular), Theme::Ink::secondary(),
                                presented));
    confirmation_->setAccessory(presented);
    PillButton* remove = confirmation_->button(Alert::Role::destructive);
    confirmation_->setWindowModality(Qt::WindowModal);
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    connect(confirmation_, &QDialog::finished, this, [this, remove] {
        const bool confirmed = confirmation_ && confirmation_->clickedButton() == remove;
        const std::optional<MeetingRow> presented = std::exchange(deleting_, std::nullopt);
        if (confirmed && presented) deleteMeeting(*presented);
    });
    confirmation_->open();
}

void MeetingsPage::deleteMeeting(const MeetingRow& row) {
    QPointer<MeetingsPage> page(this);
    const std::string id = row.id;
    recorder_.deleteMeeting(id, [page, id](const std::optional<std::string>& error) {
        if (!page) return;
        if (error) {
            page->model_.setProblem("The meeting could not be deleted: " + *error);
        } else if (page->closeMeeting_) {
            // The deleted meeting's window would keep showing what the dialog said is removed.
            page->closeMeeting_(id);
        }
        page->reload();
    });
}

void MeetingsPage::reload() {
    ++reads_;
    std::vector<MeetingRow> rows;
    try {
        rows = recorder_.store().meetings();
    } catch (const std::exception&) {
        rows.clear();
    }
    std::vector<QString> titles;
    for (const MeetingRow& row : rows) titles.push_back(QString::fromStdString(displayTitle(row)));
    meetings_ = rows;
    // A reset destroys an open title field without a commit: the rename goes on in a new one.
    QLineEdit* field = renaming_ ? titleField() : nullptr;
    const int cursor = field ? field->cursorPosition() : -1;
    const bool focused = field && field->hasFocus();
    if (listModel_->show(std::move(rows), std::move(titles)) && renaming_) reopenRenaming(cursor, focused);
    empty_->setVisible(meetings_.empty());
    list_->setVisible(!meetings_.empty());
    list_->updateGeometry();
    list_->setFixedHeight(list_->sizeHint().height());
}

}  // namespace kessa
