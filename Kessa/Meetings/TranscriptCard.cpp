#include "Kessa/Meetings/TranscriptCard.h"

#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "Kessa/Design/DashedLine.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/DesignNode.h"
#include "Kessa/Design/MonoLabel.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Platform/ReducedMotion.h"

namespace kessa {

namespace {

constexpr int kBottom = 14;
constexpr int kHeaderHeight = 34;

QString colorStyle(const QColor& color) {
    return QStringLiteral("color: %1; background: transparent; border: none;")
        .arg(color.name(QColor::HexArgb));
}

void setInk(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget.setPalette(palette);
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setInk(*label, color);
    return label;
}

QString renameText(const QString& name) {
    return QStringLiteral("Rename ") + name;
}

// The charcoal fade over the top and bottom of the list.
class Fade : public QWidget {
  public:
    explicit Fade(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        QColor ground = Design::charcoal();
        QColor clear = ground;
        clear.setAlpha(0);
        gradient.setColorAt(0, ground);
        gradient.setColorAt(0.06, clear);
        gradient.setColorAt(0.94, clear);
        gradient.setColorAt(1, ground);
        painter.fillRect(rect(), gradient);
    }
};

}  // namespace

// The list: presses move the playhead or open a name field, and the open field follows its row.
class TranscriptList : public QListView {
  public:
    explicit TranscriptList(TranscriptCard& card) : QListView(&card), card_(card) {}
    // The list's size does not depend on its rows.
    QSize sizeHint() const override { return QSize(TranscriptCard::kWidth, 200); }
    QSize minimumSizeHint() const override { return QSize(0, 0); }
    void layOutNow() { executeDelayedItemsLayout(); }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) card_.pressed(event->position().toPoint());
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // The name of a renamable speaker is a button: its cursor says so.
        const QModelIndex at = indexAt(event->position().toPoint());
        const bool onName = at.isValid() && at.data(TranscriptRows::renamableRole).toBool() &&
                            card_.delegate_->speakerRect(visualRect(at), at).contains(event->position().toPoint());
        viewport()->setCursor(onName || at.isValid() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void updateGeometries() override {
        QListView::updateGeometries();
        card_.placeField();
    }
    void scrollContentsBy(int dx, int dy) override {
        QListView::scrollContentsBy(dx, dy);
        card_.placeField();
    }

  private:
    TranscriptCard& card_;
};

// Rows.

TranscriptRows::TranscriptRows(MeetingViewModel& model, QObject* parent)
    : QAbstractListModel(parent), model_(model) {}

int TranscriptRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TranscriptRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const SpeechRow& line = rows_[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(line.text);
        case speakerRole:
            return model_.name(line);
        case timeRole:
            return model_.clock(line.startMs, false);
        case currentRole:
            return current_ == index.row();
        case renamableRole:
            return TranscriptCard::renamable(line);
        case idRole:
            return static_cast<qlonglong>(line.id);
        case Qt::AccessibleTextRole:
            return model_.name(line) + QStringLiteral(", ") + model_.clock(line.startMs, false) +
                   QStringLiteral(": ") + QString::fromStdString(line.text);
        case Qt::AccessibleDescriptionRole:
            return TranscriptCard::renamable(line) ? renameText(model_.name(line)) : QString();
        default:
            return {};
    }
}

void TranscriptRows::update(const std::vector<SpeechRow>& speech) {
    const size_t common = std::min(rows_.size(), speech.size());
    bool sameStart = true;
    for (size_t i = 0; i < common && sameStart; ++i) sameStart = rows_[i].id == speech[i].id;
    if (!sameStart || speech.size() < rows_.size()) {
        beginResetModel();
        rows_ = speech;
        byID_.clear();
        for (size_t i = 0; i < rows_.size(); ++i) byID_[rows_[i].id] = static_cast<int>(i);
        current_.reset();
        endResetModel();
        return;
    }
    // Names come from the view model: a rename shows on every row of that speaker.
    for (size_t i = 0; i < common; ++i) rows_[i] = speech[i];
    if (common > 0) emit dataChanged(index(0), index(static_cast<int>(common) - 1));
    if (speech.size() > common) {
        beginInsertRows({}, static_cast<int>(common), static_cast<int>(speech.size()) - 1);
        for (size_t i = common; i < speech.size(); ++i) {
            rows_.push_back(speech[i]);
            byID_[speech[i].id] = static_cast<int>(i);
        }
        endInsertRows();
    }
}

std::vector<int> TranscriptRows::setCurrent(std::optional<std::int64_t> id) {
    std::optional<int> now = id ? row(*id) : std::nullopt;
    if (now == current_) return {};
    std::vector<int> changed;
    if (current_) changed.push_back(*current_);
    if (now) changed.push_back(*now);
    current_ = now;
    for (int at : changed) emit dataChanged(index(at), index(at));
    return changed;
}

std::optional<int> TranscriptRows::row(std::int64_t id) const {
    const auto found = byID_.find(id);
    if (found == byID_.end()) return std::nullopt;
    return found->second;
}

// Painting.

TranscriptDelegate::TranscriptDelegate(TranscriptCard& card) : QStyledItemDelegate(&card), card_(card) {}

QFont TranscriptDelegate::speakerFont() {
    return Design::satoshi(12.5, Design::Weight::regular);
}

QFont TranscriptDelegate::timeFont() {
    return Design::mono(11);
}

QFont TranscriptDelegate::textFont(bool current) {
    return Design::satoshi(current ? 16 : 14.5, Design::Weight::medium);
}

void TranscriptDelegate::forget() const {
    heights_[0].clear();
    heights_[1].clear();
    measuredWidth_ = -1;
}

int TranscriptDelegate::textHeight(const QModelIndex& index, int width) const {
    if (width != measuredWidth_) {
        heights_[0].clear();
        heights_[1].clear();
        measuredWidth_ = width;
    }
    // Asked for every row at each layout: read the rows directly, not through the model's variants.
    const TranscriptRows& rows = *card_.rows_;
    const bool current = rows.current() == index.row();
    const SpeechRow& line = rows.line(index.row());
    auto& kept = heights_[current ? 1 : 0];
    if (const auto found = kept.find(line.id); found != kept.end()) return found->second;
    const QFontMetrics metrics(textFont(current));
    const int height = metrics
                           .boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20),
                                         Qt::AlignLeft | Qt::TextWordWrap, QString::fromStdString(line.text))
                           .height();
    kept.emplace(line.id, height);
    return height;
}

static int topLineHeight() {
    static const int height = std::max(QFontMetrics(TranscriptDelegate::speakerFont()).height() + 4,
                                       QFontMetrics(TranscriptDelegate::timeFont()).height());
    return height;
}

QSize TranscriptDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const int viewport = card_.list_->viewport()->width();
    const int width = viewport > 0 ? viewport : TranscriptCard::kWidth;
    const int text = textHeight(index, width - kLeading - kTrailing);
    const bool first = index.row() == 0;
    const bool last = index.row() == card_.rows_->rowCount() - 1;
    return QSize(width, (first ? kTop : 0) + topLineHeight() + kLineSpacing + text + (last ? kBottom : kRowSpacing));
}

QRect TranscriptDelegate::speakerRect(const QRect& rect, const QModelIndex& index) const {
    const int top = rect.top() + (index.row() == 0 ? kTop : 0);
    const std::int64_t id = index.data(TranscriptRows::idRole).toLongLong();
    if (card_.renaming_ && *card_.renaming_ == id && card_.nameField_)
        return QRect(rect.left() + kLeading, top, kFieldWidth, topLineHeight());
    const int width = QFontMetrics(speakerFont()).horizontalAdvance(index.data(TranscriptRows::speakerRole).toString());
    return QRect(rect.left() + kLeading, top, width, topLineHeight());
}

void TranscriptDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::TextAntialiasing);
    const QRect rect = option.rect;
    const QRect speaker = speakerRect(rect, index);
    const bool editing = card_.renaming_ && *card_.renaming_ == index.data(TranscriptRows::idRole).toLongLong();
    if (!editing) {
        painter->setFont(speakerFont());
        painter->setPen(Theme::Ink::secondary());
        painter->drawText(speaker, Qt::AlignLeft | Qt::AlignVCenter, index.data(TranscriptRows::speakerRole).toString());
    }
    painter->setFont(timeFont());
    painter->setPen(Theme::Ink::tertiary());
    const QRect time(speaker.right() + 1 + kTimeSpacing, speaker.top(),
                     rect.right() - kTrailing - speaker.right() - kTimeSpacing, speaker.height());
    painter->drawText(time, Qt::AlignLeft | Qt::AlignVCenter, index.data(TranscriptRows::timeRole).toString());

    const bool current = index.data(TranscriptRows::currentRole).toBool();
    QColor ink = Theme::Ink::primary();
    if (!current) ink.setAlphaF(ink.alphaF() * 0.42);
    painter->setFont(textFont(current));
    painter->setPen(ink);
    const int width = rect.width() - kLeading - kTrailing;
    const QRect text(rect.left() + kLeading, speaker.bottom() + 1 + kLineSpacing, width, textHeight(index, width));
    painter->drawText(text, Qt::AlignLeft | Qt::TextWordWrap, index.data(Qt::DisplayRole).toString());
    painter->restore();
}

bool TranscriptDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip && index.data(TranscriptRows::renamableRole).toBool() &&
        speakerRect(option.rect, index).contains(event->pos())) {
        // Tooltips are rich text when they look like markup: the name is shown as it was typed.
        QToolTip::showText(event->globalPos(),
                           (renameText(index.data(TranscriptRows::speakerRole).toString()) +
                            QStringLiteral(" everywhere in this meeting"))
                               .toHtmlEscaped(),
                           view->viewport());
        return true;
    }
    QToolTip::hideText();
    return true;
}

// The card.

TranscriptCard::TranscriptCard(MeetingViewModel& model, const ReducedMotion& motion, QWidget* parent)
    : QWidget(parent), model_(model), motion_(motion) {
    setFixedWidth(kWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* header = new QWidget(this);
    header->setFixedHeight(kHeaderHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(TranscriptDelegate::kLeading, 0, TranscriptDelegate::kTrailing, 0);
    headerRow->addWidget(new MonoLabel(QStringLiteral("Said"), 10.5, header));
    headerRow->addStretch(1);
    count_ = plainLabel({}, Design::mono(10), Theme::Ink::tertiary(), header);
    headerRow->addWidget(count_);
    stack->addWidget(header);

    emptyHolder_ = new QWidget(this);
    auto* emptyColumn = new QVBoxLayout(emptyHolder_);
    emptyColumn->setContentsMargins(TranscriptDelegate::kLeading, TranscriptDelegate::kTop,
                                    TranscriptDelegate::kTrailing, kBottom);
    empty_ = plainLabel({}, Design::satoshi(14, Design::Weight::regular), Theme::Ink::tertiary(), emptyHolder_);
    empty_->setWordWrap(true);
    emptyColumn->addWidget(empty_);
    emptyColumn->addStretch(1);
    stack->addWidget(emptyHolder_, 1);

    auto* list = new TranscriptList(*this);
    list_ = list;
    rows_ = new TranscriptRows(model_, this);
    delegate_ = new TranscriptDelegate(*this);
    list_->setModel(rows_);
    list_->setItemDelegate(delegate_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setMouseTracking(true);
    list_->setResizeMode(QListView::Adjust);
    list_->setAttribute(Qt::WA_MacShowFocusRect, false);
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    stack->addWidget(list_, 1);
    fade_ = new Fade(this);

    bracket_ = new DashedBracket(DashedBracket::Edge::trailing, this);
    node_ = new DesignNode(9, false, this);

    // Only the user's own scrolling (wheel, keys, drag) says whether they left the end.
    connect(list_->verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] {
        const QScrollBar* bar = list_->verticalScrollBar();
        scrollMotion_.stop();
        awayFromEnd_ = bar->sliderPosition() < bar->maximum() - kEndSlack;
    });
    scrollMotion_.setTargetObject(list_->verticalScrollBar());
    scrollMotion_.setPropertyName("value");
    connect(&model_, &MeetingViewModel::timelineChanged, this, &TranscriptCard::reload);
    connect(&model_, &MeetingViewModel::changed, this, &TranscriptCard::followCurrent);
    reload();
    current_ = model_.currentLine() ? std::optional(model_.currentLine()->id) : std::nullopt;
}

TranscriptCard::~TranscriptCard() {
    if (nameField_) nameField_->removeEventFilter(this);
    nameField_ = nullptr;
    renaming_.reset();
}

QModelIndex TranscriptCard::index(std::int64_t id) const {
    const auto row = rows_->row(id);
    return row ? rows_->index(*row) : QModelIndex();
}

QRect TranscriptCard::rowRect(std::int64_t id) const {
    static_cast<TranscriptList*>(list_)->layOutNow();
    const QModelIndex at = index(id);
    return at.isValid() ? list_->visualRect(at) : QRect();
}

QRect TranscriptCard::speakerRect(std::int64_t id) const {
    const QModelIndex at = index(id);
    if (!at.isValid()) return {};
    return delegate_->speakerRect(rowRect(id), at);
}

void TranscriptCard::reload() {
    const auto& speech = model_.timeline().speech;
    count_->setText(QStringLiteral("%1 lines").arg(speech.size()));
    empty_->setText(model_.isLive() ? QStringLiteral("Lines appear here as they are said.")
                                    : QStringLiteral("Nothing was said."));
    emptyHolder_->setVisible(speech.empty());
    list_->setVisible(!speech.empty());
    if (renaming_ && std::none_of(speech.begin(), speech.end(),
                                  [&](const SpeechRow& line) { return line.id == *renaming_; }))
        cancelRenaming();
    const bool reset = rows_->rowCount() > 0 && (speech.empty() || rows_->line(0).id != speech.front().id);
    if (reset) delegate_->forget();
    // A changed text needs its height measured again.
    for (int row = 0; row < rows_->rowCount() && static_cast<size_t>(row) < speech.size(); ++row) {
        if (rows_->line(row).text != speech[static_cast<size_t>(row)].text) {
            delegate_->forget();
            break;
        }
    }
    // Lines arriving at the live end keep the newest in sight, unless the user scrolled away from it.
    const int before = rows_->rowCount();
    const bool followEnd = model_.isLive() && !awayFromEnd_ && before > 0 && atEnd();
    rows_->update(speech);
    // The line at the playhead stays marked over a reset; the list moves only when it changes.
    for (int row : rows_->setCurrent(current_)) emit delegate_->sizeHintChanged(rows_->index(row));
    followCurrent();
    if (followEnd && rows_->rowCount() > before) scrollTo(std::nullopt);
}

bool TranscriptCard::atEnd() const {
    const QScrollBar* bar = list_->verticalScrollBar();
    // A scroll under way counts where it is going.
    const int value = scrollMotion_.state() == QAbstractAnimation::Running ? scrollMotion_.endValue().toInt()
                                                                          : bar->value();
    return value >= bar->maximum() - kEndSlack;
}

void TranscriptCard::scrollTo(std::optional<int> target) {
    static_cast<TranscriptList*>(list_)->layOutNow();
    QScrollBar* bar = list_->verticalScrollBar();
    const int value = std::clamp(target.value_or(bar->maximum()), bar->minimum(), bar->maximum());
    scrollMotion_.stop();
    if (motion_.on() || !isVisible()) {
        bar->setValue(value);
        return;
    }
    Theme::Motion::settle().applyTo(scrollMotion_);
    scrollMotion_.setStartValue(bar->value());
    scrollMotion_.setEndValue(value);
    scrollMotion_.start();
}

void TranscriptCard::followCurrent() {
    // Going back to live is going back to the newest line.
    const bool following = model_.isLive() && model_.following();
    if (following && !wasFollowing_) awayFromEnd_ = false;
    wasFollowing_ = following;
    const auto line = model_.currentLine();
    const std::optional<std::int64_t> id = line ? std::optional(line->id) : std::nullopt;
    if (id == current_) return;
    current_ = id;
    const auto changed = rows_->setCurrent(id);
    // The enlarged line is taller: the two rows that changed are measured again.
    for (int row : changed) emit delegate_->sizeHintChanged(rows_->index(row));
    // At the live end the current line is the newest: it does not pull back a user reading further up.
    if (!id || (following && awayFromEnd_)) return;
    const QModelIndex now = index(*id);
    if (!now.isValid()) return;
    static_cast<TranscriptList*>(list_)->layOutNow();
    const QRect rect = list_->visualRect(now);
    scrollTo(list_->verticalScrollBar()->value() + rect.center().y() - list_->viewport()->height() / 2);
}

void TranscriptCard::pressed(const QPoint& at) {
    const QModelIndex index = list_->indexAt(at);
    if (!index.isValid()) return;
    const SpeechRow& line = rows_->line(index.row());
    if (renamable(line) && delegate_->speakerRect(list_->visualRect(index), index).contains(at)) {
        startRenaming(line.id);
        return;
    }
    model_.setFollowing(false);
    model_.seek(line.startMs);
}

void TranscriptCard::startRenaming(std::int64_t id) {
    // The open field is committed for the speaker it was opened on before the clicked one opens.
    if (renaming_ && *renaming_ != id) finishRenaming(renamingSpeaker_, renamingWas_);
    const auto row = rows_->row(id);
    if (!row || !renamable(rows_->line(*row))) return;
    const SpeechRow& line = rows_->line(*row);
    draft_ = model_.name(line);
    renaming_ = id;
    renamingSpeaker_ = *line.speaker;
    renamingWas_ = draft_;
    openField();
}

void TranscriptCard::openField() {
    closeField();
    auto* field = new QLineEdit(list_->viewport());
    field->setPlaceholderText(QStringLiteral("Name"));
    field->setText(draft_);
    field->setFont(TranscriptDelegate::speakerFont());
    field->setFrame(false);
    field->setMaximumWidth(TranscriptDelegate::kFieldWidth);
    field->setStyleSheet(colorStyle(Theme::Ink::primary()));
    field->installEventFilter(this);
    connect(field, &QLineEdit::textEdited, this, [this](const QString& text) { draft_ = text; });
    connect(field, &QLineEdit::returnPressed, this, [this] { finishRenaming(renamingSpeaker_, renamingWas_); });
    nameField_ = field;
    placeField();
    field->show();
    field->setFocus(Qt::MouseFocusReason);
    list_->viewport()->update();
}

void TranscriptCard::closeField() {
    if (!nameField_) return;
    QLineEdit* field = nameField_;
    nameField_ = nullptr;
    // Its focus loss while going is no commit.
    field->removeEventFilter(this);
    field->hide();
    field->deleteLater();
    list_->viewport()->update();
}

void TranscriptCard::placeField() {
    if (!nameField_ || !renaming_) return;
    const QModelIndex at = index(*renaming_);
    if (!at.isValid()) return;
    const QRect box = delegate_->speakerRect(list_->visualRect(at), at);
    nameField_->setGeometry(box.left(), box.top(), TranscriptDelegate::kFieldWidth, box.height());
}

void TranscriptCard::finishRenaming(std::int64_t speaker, const QString& old) {
    if (!renaming_) return;
    renaming_.reset();
    closeField();
    if (draft_ == old) return;
    model_.renameSpeaker(speaker, draft_);
}

void TranscriptCard::cancelRenaming() {
    if (!renaming_) return;
    renaming_.reset();
    closeField();
}

bool TranscriptCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == nameField_) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            cancelRenaming();
            return true;
        }
        // The focus leaving with the window (another window activated, or this one closing) is no commit.
        if (event->type() == QEvent::FocusOut &&
            static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason) {
            finishRenaming(renamingSpeaker_, renamingWas_);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TranscriptCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fade_->setGeometry(0, kHeaderHeight, width(), height() - kHeaderHeight);
    fade_->raise();
    const QSize bracket = bracket_->sizeHint();
    const int bracketHeight = std::max(bracket.height(), height() / 2);
    bracket_->setGeometry(width() - bracket.width(), (height() - bracketHeight) / 2, bracket.width(),
                          bracketHeight);
    // The node sits on the bracket inside the card's own rectangle, so nothing of it is cut off.
    const QSize node = node_->sizeHint();
    node_->setGeometry(width() - node.width(), (height() - node.height()) / 2, node.width(), node.height());
    node_->raise();
}

}  // namespace kessa
