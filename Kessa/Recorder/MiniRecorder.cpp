#include "Kessa/Recorder/MiniRecorder.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <utility>

#include "Kessa/Design/ContinuousShape.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/Waveform.h"
#include "Kessa/Design/WidgetInk.h"
#include "Kessa/Recorder/RecorderParts.h"
#include "Kessa/Window/Orlet/KeyChips.h"

namespace kessa {

namespace {

using Kind = RecorderState::Phase::Kind;

constexpr qreal kPillFill = 0.08;
constexpr QSize kButtonFrame{34, 28};

class Tooltip : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintSurface(painter, continuousRoundedRect(QRectF(rect()), 10), grey(kPillFill), 0.12);
    }
};

}  // namespace

// The pill's content; the pointer entering or leaving it is the view's hover. Only the pill shown now
// counts: Qt tells a retired pill, as it is hidden, that the pointer left it, and a rebuild on that
// would retire the new pill under the pointer in turn, without end.
class MiniPill : public QWidget {
  public:
    MiniPill(MiniRecorder& owner, QWidget* parent) : QWidget(parent), owner_(owner) {}

  protected:
    void enterEvent(QEnterEvent*) override {
        if (owner_.pill_ == this) owner_.setHovering(true);
    }
    void leaveEvent(QEvent*) override {
        if (owner_.pill_ == this) owner_.setHovering(false);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu* menu = owner_.makeMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }

  private:
    MiniRecorder& owner_;
};

MiniRecorder::MiniRecorder(RecorderState& state, const RecorderActions& actions, QWidget* parent)
    : QWidget(parent), state_(state), actions_(actions) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    for (auto signal :
         {&RecorderState::phaseChanged, &RecorderState::modeNameChanged, &RecorderState::modeIconChanged,
          &RecorderState::stopKeysChanged, &RecorderState::changeModeKeysChanged}) {
        connect(&state_, signal, this, &MiniRecorder::rebuild);
    }
    rebuild();
}

bool MiniRecorder::isCompactIdle() const {
    return state_.phase().kind == Kind::idle && !hovering_;
}

QString MiniRecorder::title(Tip tip) const {
    switch (tip) {
        case Tip::mode:
            return QStringLiteral("Change mode (%1)").arg(QString::fromStdString(state_.modeName()));
        case Tip::start:
            return QStringLiteral("Start recording");
        case Tip::expand:
            return QStringLiteral("Expand");
        case Tip::stop:
            return QStringLiteral("Stop");
    }
    return {};
}

QMenu* MiniRecorder::makeMenu(QWidget* parent) const {
    auto* menu = new QMenu(parent);
    connect(menu->addAction(QStringLiteral("Expand Window")), &QAction::triggered, menu,
            [toggle = actions_.toggleSize] { callIfSet(toggle); });
    connect(menu->addAction(QStringLiteral("Open Settings")), &QAction::triggered, menu,
            [open = actions_.openSettings] { callIfSet(open); });
    connect(menu->addAction(QStringLiteral("Open History…")), &QAction::triggered, menu,
            [open = actions_.openHistory] { callIfSet(open); });
    return menu;
}

void MiniRecorder::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    if (!hovering) tip_.reset();
    rebuild();
}

void MiniRecorder::setTip(std::optional<Tip> tip) {
    if (tip_ == tip) return;
    tip_ = tip;
    for (const auto& [button, buttonTip] : tipped_) button->setHighlighted(tip_ == buttonTip);
    buildTooltip();
    layOut();
}

void MiniRecorder::addButton(const QString& symbol, Tip tip, const std::function<void()>& action) {
    auto* button = new SymbolButton(symbol, 13, Theme::Ink::primary(), kButtonFrame, action, pill_);
    button->setAccessibleName(title(tip));
    button->setHighlighted(tip_ == tip);
    connect(button, &SymbolButton::entered, this, [this, tip] { setTip(tip); });
    pill_->layout()->addWidget(button);
    tipped_.emplace_back(button, tip);
    buttons_.push_back(button);
}

void MiniRecorder::rebuild() {
    // The old pill may be inside its own click handler right now: it goes once that has returned. It
    // stops being the pill before it is hidden, so that the leave its hiding sends is not a hover change.
    retire(std::exchange(pill_, new MiniPill(*this, this)));
    tipped_.clear();
    buttons_.clear();
    auto* row = new QHBoxLayout(pill_);
    row->setSpacing(4);
    const int padding = isCompactIdle() ? 0 : 6;
    row->setContentsMargins(padding, 0, padding, 0);

    switch (state_.phase().kind) {
        case Kind::idle:
            if (hovering_) {
                const QString icon = state_.modeIcon().empty() ? QStringLiteral("sparkle")
                                                               : QString::fromStdString(state_.modeIcon());
                addButton(icon, Tip::mode, actions_.switchMode);
                addButton(QStringLiteral("waveform"), Tip::start, actions_.start);
                addButton(QStringLiteral("arrow.up.left.and.arrow.down.right"), Tip::expand,
                          actions_.toggleSize);
            }
            break;
        case Kind::recording:
        case Kind::confirmingCancel: {
            row->addWidget(new Dot(Theme::Tint::recording(), pill_));
            row->addSpacing(4);
            auto* waveform = new Waveform(state_.meter(), true, 1.6, 2, pill_);
            waveform->setFixedSize(72, 16);
            waveform->setObjectName(QStringLiteral("waveform"));
            row->addWidget(waveform);
            if (hovering_) addButton(QStringLiteral("stop.fill"), Tip::stop, actions_.stop);
            break;
        }
        case Kind::processing:
            row->addWidget(new SegmentSpinner(SegmentSpinner::kMini, pill_));
            break;
        case Kind::noVoice:
            row->addWidget(
                new SymbolLabel(QStringLiteral("mic.slash"), 10, Theme::Ink::secondary(), {}, pill_));
            break;
        case Kind::result: {
            const auto& result = *state_.phase().result;
            if (!result.notKept) {
                row->addWidget(
                    new SymbolLabel(QStringLiteral("checkmark"), 10, Theme::Tint::done(), {}, pill_));
                break;
            }
            // Not a check: the text went where it was meant to, and its record did not.
            row->addWidget(new SymbolLabel(QStringLiteral("exclamationmark.triangle"), 11,
                                           Theme::Tint::warning(), {}, pill_));
            const bool diskFull =
                result.note && result.note->starts_with("Not kept in History: the disk is full");
            // The view is 240 points wide: the short words here, the whole note in the tooltip and on Home.
            const QString words = diskFull ? (result.pasted ? QStringLiteral("Pasted, not kept: disk full")
                                                            : QStringLiteral("Not kept: disk full"))
                                           : (result.pasted ? QStringLiteral("Pasted, not kept in History")
                                                            : QStringLiteral("Not kept in History"));
            QLabel* said =
                plainLabel(words, Design::satoshi(12, Design::Weight::medium), Theme::Ink::primary(), pill_);
            said->setObjectName(QStringLiteral("notKept"));
            said->setToolTip(QString::fromStdString(result.note.value_or("")));
            row->addWidget(said);
            break;
        }
    }
    // A tip whose button is gone has nothing to point at.
    if (tip_ && std::none_of(tipped_.begin(), tipped_.end(),
                             [&](const auto& entry) { return entry.second == tip_; })) {
        tip_.reset();
    }
    buildTooltip();
    layOut();
    pill_->show();
}

void MiniRecorder::buildTooltip() {
    delete tooltip_;
    tooltip_ = nullptr;
    if (!hovering_ || !tip_) return;
    QString text;
    QStringList keys;
    switch (*tip_) {
        case Tip::mode:
            text = QStringLiteral("Change mode");
            keys = keyLabels(state_.changeModeKeys());
            break;
        case Tip::start:
            text = QStringLiteral("Start recording");
            keys = keyLabels(state_.stopKeys());
            break;
        case Tip::expand:
            text = QStringLiteral("Expand");
            break;
        case Tip::stop:
            text = QStringLiteral("Stop");
            keys = keyLabels(state_.stopKeys());
            break;
    }
    tooltip_ = new Tooltip(this);
    tooltip_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(tooltip_);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    QLabel* label =
        plainLabel(text, Design::satoshi(13, Design::Weight::regular), Theme::Ink::primary(), tooltip_);
    label->setObjectName(QStringLiteral("tooltipText"));
    row->addWidget(label);
    if (!keys.isEmpty()) row->addWidget(new KeyChips(keys, 11, true, tooltip_));
    tooltip_->setFixedHeight(kTooltipHeight);
    tooltip_->show();
}

QRect MiniRecorder::pillRect() const {
    return pill_ ? pill_->geometry() : QRect();
}

void MiniRecorder::layOut() {
    QSize size = kCompactSize;
    if (!isCompactIdle()) {
        pill_->layout()->activate();
        size = QSize(pill_->layout()->sizeHint().width(), kPillHeight);
    }
    pill_->setGeometry((width() - size.width()) / 2, 0, size.width(), size.height());
    if (tooltip_) {
        tooltip_->layout()->activate();
        const int tooltipWidth = tooltip_->layout()->sizeHint().width();
        tooltip_->setGeometry((width() - tooltipWidth) / 2, size.height() + kTooltipGap, tooltipWidth,
                              kTooltipHeight);
    }
    update();
    emit reshaped();
}

void MiniRecorder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill(pillRect());
    const QPainterPath capsule = continuousCapsule(pill);
    // A soft shadow: black at 35 % spread over a 5-point radius, 2 points down.
    for (int ring = 5; ring >= 1; --ring) {
        const QRectF spread = pill.adjusted(-ring, -ring, ring, ring).translated(0, 2);
        painter.fillPath(continuousCapsule(spread), QColor::fromRgbF(0, 0, 0, 0.35f / 5));
    }
    paintSurface(painter, capsule, grey(kPillFill), 0.14);
}

}  // namespace kessa
