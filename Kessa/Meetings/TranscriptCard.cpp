#include "Kessa/Meetings/TranscriptCard.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <set>

#include "Kessa/Design/DashedLine.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/DesignNode.h"
#include "Kessa/Design/MonoLabel.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Platform/ReducedMotion.h"

namespace kessa {

namespace {

constexpr int kRowSpacing = 18;
constexpr int kLeading = 4;
constexpr int kTrailing = 26;

QString colorStyle(const QColor& color) {
    return QStringLiteral("color: %1; background: transparent; border: none;")
        .arg(color.name(QColor::HexArgb));
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setStyleSheet(colorStyle(color));
    return label;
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

TranscriptCard::Row::Row(TranscriptCard& card, const SpeechRow& line)
    : QWidget(card.column_), card_(card), line_(line) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);
    top_ = new QHBoxLayout();
    top_->setSpacing(8);
    time_ = plainLabel({}, Design::mono(11), Theme::Ink::tertiary(), this);
    top_->addWidget(time_);
    top_->addStretch(1);
    stack->addLayout(top_);
    text_ = plainLabel({}, Design::satoshi(14.5, Design::Weight::medium), Theme::Ink::primary(), this);
    text_->setWordWrap(true);
    stack->addWidget(text_);
    setCursor(Qt::PointingHandCursor);
    update(line, false);
    showSpeaker();
}

void TranscriptCard::Row::update(const SpeechRow& line, bool current) {
    const bool speakerChanged = line.speaker != line_.speaker || line.channel != line_.channel;
    line_ = line;
    time_->setText(card_.model_.clock(line.startMs, false));
    text_->setText(QString::fromStdString(line.text));
    if (current != current_ || text_->font().pointSizeF() <= 0) {
        current_ = current;
        text_->setFont(Design::satoshi(current ? 16 : 14.5, Design::Weight::medium));
        QColor ink = Theme::Ink::primary();
        if (!current) ink.setAlphaF(ink.alphaF() * 0.42);
        text_->setStyleSheet(colorStyle(ink));
    }
    if (speakerChanged) {
        showSpeaker();
    } else if (auto* label = qobject_cast<QLabel*>(speaker_)) {
        label->setText(card_.model_.name(line_));
    } else if (auto* button = qobject_cast<QPushButton*>(speaker_)) {
        const QString name = card_.model_.name(line_);
        if (button->text() != name) showSpeaker();
    }
}

void TranscriptCard::Row::showSpeaker() {
    if (speaker_) {
        speaker_->hide();
        speaker_->deleteLater();
        speaker_ = nullptr;
    }
    const QString name = card_.model_.name(line_);
    const QFont font = Design::satoshi(12.5, Design::Weight::regular);
    if (!renamable(line_)) {
        speaker_ = plainLabel(name, font, Theme::Ink::secondary(), this);
    } else if (card_.renaming_ != line_.id) {
        auto* button = new QPushButton(name, this);
        button->setFlat(true);
        button->setFont(font);
        button->setStyleSheet(colorStyle(Theme::Ink::secondary()) +
                              QStringLiteral("padding: 0; text-align: left;"));
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip((QStringLiteral("Rename ") + name + QStringLiteral(" everywhere in this meeting"))
                               .toHtmlEscaped());
        button->setAccessibleName(QStringLiteral("Rename ") + name);
        const std::int64_t id = line_.id;
        TranscriptCard* card = &card_;
        connect(button, &QPushButton::clicked, card, [card, id] { card->startRenaming(id); });
        speaker_ = button;
    } else {
        auto* field = new QLineEdit(this);
        field->setPlaceholderText(QStringLiteral("Name"));
        field->setText(card_.draft_);
        field->setFont(font);
        field->setFrame(false);
        field->setMaximumWidth(200);
        field->setStyleSheet(colorStyle(Theme::Ink::primary()));
        field->installEventFilter(&card_);
        TranscriptCard* card = &card_;
        connect(field, &QLineEdit::textEdited, card, [card](const QString& text) { card->draft_ = text; });
        connect(field, &QLineEdit::returnPressed, card,
                [card] { card->finishRenaming(card->renamingSpeaker_, card->renamingWas_); });
        card_.nameField_ = field;
        speaker_ = field;
    }
    top_->insertWidget(0, speaker_);
    speaker_->show();
    if (speaker_ == card_.nameField_) speaker_->setFocus(Qt::MouseFocusReason);
}

void TranscriptCard::Row::mousePressEvent(QMouseEvent* event) {
    card_.model_.setFollowing(false);
    card_.model_.seek(line_.startMs);
    QWidget::mousePressEvent(event);
}

TranscriptCard::TranscriptCard(MeetingViewModel& model, const ReducedMotion& motion, QWidget* parent)
    : QWidget(parent), model_(model), motion_(motion) {
    setFixedWidth(kWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* header = new QWidget(this);
    header->setFixedHeight(34);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(kLeading, 0, kTrailing, 0);
    headerRow->addWidget(new MonoLabel(QStringLiteral("Said"), 10.5, header));
    headerRow->addStretch(1);
    count_ = plainLabel({}, Design::mono(10), Theme::Ink::tertiary(), header);
    headerRow->addWidget(count_);
    stack->addWidget(header);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    column_ = new QWidget();
    rows_ = new QVBoxLayout(column_);
    rows_->setContentsMargins(kLeading, 14, kTrailing, 14);
    rows_->setSpacing(kRowSpacing);
    empty_ = plainLabel({}, Design::satoshi(14, Design::Weight::regular), Theme::Ink::tertiary(), column_);
    empty_->setWordWrap(true);
    rows_->addWidget(empty_);
    rows_->addStretch(1);
    scroll_->setWidget(column_);
    stack->addWidget(scroll_, 1);
    fade_ = new Fade(this);

    bracket_ = new DashedBracket(DashedBracket::Edge::trailing, this);
    node_ = new DesignNode(9, false, this);

    scrollMotion_.setTargetObject(scroll_->verticalScrollBar());
    scrollMotion_.setPropertyName("value");
    connect(&model_, &MeetingViewModel::timelineChanged, this, &TranscriptCard::reload);
    connect(&model_, &MeetingViewModel::changed, this, &TranscriptCard::followCurrent);
    reload();
    current_ = model_.currentLine() ? std::optional(model_.currentLine()->id) : std::nullopt;
}

TranscriptCard::Row* TranscriptCard::row(std::int64_t id) const {
    auto found = byID_.find(id);
    return found == byID_.end() ? nullptr : found->second;
}

void TranscriptCard::reload() {
    const auto& speech = model_.timeline().speech;
    count_->setText(QStringLiteral("%1 lines").arg(speech.size()));
    empty_->setText(model_.isLive() ? QStringLiteral("Lines appear here as they are said.")
                                    : QStringLiteral("Nothing was said."));
    empty_->setVisible(speech.empty());
    // Rows are kept by speech-row id: new ones are added, changed ones updated, gone ones removed.
    std::set<std::int64_t> present;
    for (const auto& line : speech) present.insert(line.id);
    for (auto entry = byID_.begin(); entry != byID_.end();) {
        if (present.contains(entry->first)) {
            ++entry;
            continue;
        }
        if (renaming_ == entry->first) cancelRenaming();
        entry->second->hide();
        entry->second->deleteLater();
        entry = byID_.erase(entry);
    }
    const auto currentLine = model_.currentLine();
    int position = 1;  // after the empty sentence
    for (const auto& line : speech) {
        const bool current = currentLine && currentLine->id == line.id;
        Row* shown = row(line.id);
        if (!shown) {
            shown = new Row(*this, line);
            byID_.emplace(line.id, shown);
        }
        shown->update(line, current);
        if (rows_->indexOf(shown) != position) {
            rows_->removeWidget(shown);
            rows_->insertWidget(position, shown);
        }
        ++position;
    }
    followCurrent();
}

void TranscriptCard::followCurrent() {
    const auto line = model_.currentLine();
    const std::optional<std::int64_t> id = line ? std::optional(line->id) : std::nullopt;
    if (id == current_) return;
    if (current_) {
        if (Row* old = row(*current_)) old->update(old->line(), false);
    }
    current_ = id;
    if (!id) return;
    Row* now = row(*id);
    if (!now) return;
    now->update(now->line(), true);
    rows_->activate();
    column_->adjustSize();
    QScrollBar* bar = scroll_->verticalScrollBar();
    const int target = std::clamp(now->y() + now->height() / 2 - scroll_->viewport()->height() / 2,
                                  bar->minimum(), bar->maximum());
    scrollMotion_.stop();
    if (motion_.on() || !isVisible()) {
        bar->setValue(target);
        return;
    }
    Theme::Motion::settle().applyTo(scrollMotion_);
    scrollMotion_.setStartValue(bar->value());
    scrollMotion_.setEndValue(target);
    scrollMotion_.start();
}

void TranscriptCard::startRenaming(std::int64_t id) {
    // The open field is committed for the speaker it was opened on before the clicked one opens.
    if (renaming_ && *renaming_ != id) finishRenaming(renamingSpeaker_, renamingWas_);
    Row* clicked = row(id);
    if (!clicked || !renamable(clicked->line())) return;
    draft_ = model_.name(clicked->line());
    renaming_ = id;
    renamingSpeaker_ = *clicked->line().speaker;
    renamingWas_ = draft_;
    clicked->showSpeaker();
}

void TranscriptCard::finishRenaming(std::int64_t speaker, const QString& old) {
    if (!renaming_) return;
    const std::int64_t id = *renaming_;
    renaming_.reset();
    nameField_ = nullptr;
    if (Row* open = row(id)) open->showSpeaker();
    if (draft_ == old) return;
    model_.renameSpeaker(speaker, draft_);
}

void TranscriptCard::cancelRenaming() {
    if (!renaming_) return;
    const std::int64_t id = *renaming_;
    renaming_.reset();
    nameField_ = nullptr;
    if (Row* open = row(id)) open->showSpeaker();
}

bool TranscriptCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == nameField_) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            cancelRenaming();
            return true;
        }
        if (event->type() == QEvent::FocusOut) finishRenaming(renamingSpeaker_, renamingWas_);
    }
    return QWidget::eventFilter(watched, event);
}

void TranscriptCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fade_->setGeometry(scroll_->geometry());
    fade_->raise();
    const QSize bracket = bracket_->sizeHint();
    const int bracketHeight = std::max(bracket.height(), height() / 2);
    bracket_->setGeometry(width() - bracket.width(), (height() - bracketHeight) / 2, bracket.width(),
                          bracketHeight);
    const QSize node = node_->sizeHint();
    node_->setGeometry(width() - node.width() / 2 + 13 - node.width() / 2, (height() - node.height()) / 2,
                       node.width(), node.height());
}

void TranscriptCard::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
}

}  // namespace kessa
