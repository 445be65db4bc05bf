#include "Kessa/Recorder/ClassicRecorder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

#include "Kessa/Design/ContinuousShape.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/Waveform.h"
#include "Kessa/Design/WidgetInk.h"
#include "Kessa/Recorder/KeyChipButton.h"
#include "Kessa/Recorder/RecorderParts.h"
#include "KessaCore/Model/KeyPositions.h"

namespace kessa {

namespace {

using Kind = RecorderState::Phase::Kind;

QVBoxLayout* stack(QWidget& owner, int spacing) {
    auto* layout = new QVBoxLayout(&owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop);
    return layout;
}

// The mode's symbol and name as one plain button.
class ModeButton : public QAbstractButton {
  public:
    ModeButton(const QString& icon, const QString& name, std::function<void()> action, QWidget* parent)
        : QAbstractButton(parent) {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Change mode"));
        setAccessibleName(QStringLiteral("Change mode"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(11);
        auto* symbol = new SymbolLabel(icon, 14, Theme::Ink::secondary(), {}, this);
        symbol->setObjectName(QStringLiteral("modeSymbol"));
        row->addWidget(symbol);
        QLabel* label =
            plainLabel(name, Design::satoshi(13, Design::Weight::regular), Theme::Ink::secondary(), this);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label);
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
            if (action) action();
        });
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override {}
};

}  // namespace

QColor ClassicRecorder::card() {
    static const QColor colour = grey(49 / 255.0);
    return colour;
}

QColor ClassicRecorder::bar() {
    static const QColor colour = grey(38 / 255.0);
    return colour;
}

QString cutToLines(const QString& text, const QFont& font, qreal width, int lines) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList kept;
    bool cut = false;
    for (int count = 0;; ++count) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (count == lines) {
            cut = true;
            break;
        }
        kept << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    if (!cut) return text;
    // The last kept line takes the ellipsis, shortened until both fit.
    const QFontMetricsF metrics(font);
    QString last = kept.back();
    while (!last.isEmpty() && metrics.horizontalAdvance(last.trimmed() + QStringLiteral("…")) > width)
        last.chop(1);
    kept.back() = last.trimmed() + QStringLiteral("…");
    QString joined;
    for (const QString& line : kept) joined += line;
    return joined;
}

ClassicRecorder::ClassicRecorder(RecorderState& state, const RecorderActions& actions, QWidget* parent)
    : QWidget(parent), state_(state), actions_(actions) {
    setAttribute(Qt::WA_TranslucentBackground);
    for (auto signal : {&RecorderState::phaseChanged, &RecorderState::modeNameChanged,
                        &RecorderState::modeIconChanged, &RecorderState::contextCapturedChanged,
                        &RecorderState::inputNoteChanged, &RecorderState::stopKeysChanged}) {
        connect(&state_, signal, this, &ClassicRecorder::rebuild);
    }
    rebuild();
}

QMarginsF ClassicRecorder::contentInsets() const {
    const Kind kind = state_.phase().kind;
    if (kind == Kind::idle || kind == Kind::recording) return QMarginsF(20, 28.5, 20, 21);
    return QMarginsF(30, 28, 30, 30);
}

qreal ClassicRecorder::cardHeight() const {
    return upperHeight_ + kBarHeight + kBarBottomInset;
}

QRectF ClassicRecorder::barRect() const {
    return QRectF(kBarSideInset, upperHeight_, kWidth - 2 * kBarSideInset, kBarHeight);
}

QPainterPath ClassicRecorder::shape() const {
    return continuousRoundedRect(QRectF(0, 0, kWidth, cardHeight()), kCornerRadius);
}

QSize ClassicRecorder::sizeHint() const {
    return QSize(kWidth, static_cast<int>(std::ceil(cardHeight())));
}

void ClassicRecorder::rebuild() {
    // The old parts may be inside their own click handler right now: they go once it has returned.
    for (QWidget* part : {content_, collapse_, bar_}) retire(part);
    modeButton_ = contextDot_ = nullptr;
    resultLabel_ = nullptr;
    phaseButtons_.clear();
    buildContent();
    buildBar();
    collapse_ = new SymbolButton(QStringLiteral("arrow.down.right.and.arrow.up.left"), 11,
                                 Theme::Ink::tertiary(), QSize(35, 35), actions_.toggleSize, this);
    collapse_->setToolTip(QStringLiteral("Mini recorder"));
    collapse_->setAccessibleName(QStringLiteral("Mini recorder"));
    layOut();
    content_->show();
    bar_->show();
    collapse_->show();
    update();
}

void ClassicRecorder::buildContent() {
    content_ = new QWidget(this);
    const RecorderState::Phase& phase = state_.phase();
    switch (phase.kind) {
        case Kind::idle:
        case Kind::recording: {
            QVBoxLayout* layout = stack(*content_, 6);
            const bool recording = phase.kind == Kind::recording;
            auto* waveform = new Waveform(state_.meter(), recording, 2, 2, content_);
            waveform->setFixedHeight(30);
            waveform->setObjectName(QStringLiteral("waveform"));
            layout->addWidget(waveform);
            if (recording && state_.inputNote()) {
                layout->addWidget(noteLabel(QStringLiteral("mic.badge.xmark"),
                                            QString::fromStdString(*state_.inputNote()), content_));
            }
            break;
        }
        case Kind::confirmingCancel:
            stack(*content_, 0)
                ->addWidget(plainLabel(QStringLiteral("Discard this recording? Press esc again to discard."),
                                       Design::satoshi(14, Design::Weight::medium), Theme::Ink::primary(),
                                       content_));
            break;
        case Kind::processing: {
            auto* row = new QHBoxLayout(content_);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(10);
            row->addWidget(new SegmentSpinner(SegmentSpinner::kSmall, content_));
            row->addWidget(plainLabel(QStringLiteral("Transcribing"),
                                      Design::satoshi(14, Design::Weight::medium), Theme::Ink::secondary(),
                                      content_));
            row->addStretch(1);
            break;
        }
        case Kind::noVoice: {
            QFont font = Design::satoshi(15, Design::Weight::regular);
            font.setItalic(true);
            stack(*content_, 0)
                ->addWidget(plainLabel(QStringLiteral("No voice found in the recording"), font,
                                       Theme::Ink::secondary(), content_));
            break;
        }
        case Kind::result: {
            const RecorderState::Result& result = *phase.result;
            QVBoxLayout* layout = stack(*content_, 8);
            const QFont font = systemFont(15, result.isError ? QFont::Medium : QFont::Normal);
            const qreal width = kWidth - contentInsets().left() - contentInsets().right();
            resultLabel_ =
                plainLabel(cutToLines(QString::fromStdString(result.text), font, width, kResultLineLimit),
                           font, result.isError ? Theme::Tint::warning() : Theme::Ink::primary(), content_);
            resultLabel_->setWordWrap(true);
            resultLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
            resultLabel_->setFocusPolicy(Qt::NoFocus);
            // Its natural height at the card's width: the text is never squeezed.
            resultLabel_->setFixedHeight(resultLabel_->heightForWidth(static_cast<int>(width)));
            layout->addWidget(resultLabel_);
            if (result.note) {
                layout->addWidget(noteLabel(QStringLiteral("exclamationmark.triangle.fill"),
                                            QString::fromStdString(*result.note), content_));
            }
            break;
        }
    }
}

void ClassicRecorder::buildBar() {
    bar_ = new QWidget(this);
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(14);
    const QString icon =
        state_.modeIcon().empty() ? QStringLiteral("waveform") : QString::fromStdString(state_.modeIcon());
    modeButton_ = new ModeButton(icon, QString::fromStdString(state_.modeName()), actions_.switchMode, bar_);
    row->addWidget(modeButton_);
    if (state_.contextCaptured()) {
        contextDot_ = new Dot(Theme::Tint::done(), bar_);
        contextDot_->setToolTip(QStringLiteral("Selected or copied text is included"));
        contextDot_->setAccessibleName(QStringLiteral("Selected or copied text is included"));
        row->addWidget(contextDot_);
    }
    row->addStretch(1);

    const auto add = [&](const QString& title, const QStringList& keys, std::function<void()> action) {
        auto* button = new KeyChipButton(title, keys, std::move(action), bar_);
        row->addWidget(button);
        phaseButtons_.push_back(button);
    };
    const QStringList stopKeys = keyLabels(state_.stopKeys());
    const QStringList esc = keyLabels(kEscapeKeyCode);
    const RecorderState::Phase& phase = state_.phase();
    switch (phase.kind) {
        case Kind::idle:
            add(QStringLiteral("Record"), stopKeys, actions_.start);
            break;
        case Kind::recording:
            add(QStringLiteral("Stop"), stopKeys, actions_.stop);
            add(QStringLiteral("Cancel"), esc, actions_.cancel);
            break;
        case Kind::confirmingCancel:
            add(QStringLiteral("Resume"), {}, actions_.resume);
            add(QStringLiteral("Discard"), esc, actions_.cancel);
            break;
        case Kind::processing:
            break;
        case Kind::noVoice:
            add(QStringLiteral("Close"), esc, actions_.close);
            break;
        case Kind::result: {
            const RecorderState::Result& result = *phase.result;
            if (!result.pasted && !result.isError) {
                add(QStringLiteral("Copy"), {}, [copy = actions_.copy, text = result.text] {
                    if (copy) copy(text);
                });
            }
            add(QStringLiteral("Close"), esc, actions_.close);
            break;
        }
    }
}

void ClassicRecorder::layOut() {
    const QMarginsF insets = contentInsets();
    const int contentWidth = static_cast<int>(kWidth - insets.left() - insets.right());
    QLayout* layout = content_->layout();
    layout->activate();
    // The text takes its natural height at the card's width: it is never squeezed.
    const int contentHeight =
        layout->hasHeightForWidth() ? layout->heightForWidth(contentWidth) : layout->sizeHint().height();
    upperHeight_ = std::max(kMinimumUpperHeight, insets.top() + contentHeight + insets.bottom());
    content_->setGeometry(static_cast<int>(std::lround(insets.left())),
                          static_cast<int>(std::lround(insets.top())), contentWidth, contentHeight);
    const QRectF bar = barRect();
    bar_->setGeometry(bar.toAlignedRect());
    collapse_->move(kWidth - collapse_->width(), 0);
    setFixedSize(sizeHint());
    emit reshaped();
}

void ClassicRecorder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSurface(painter, shape(), card(), 0.1);
    painter.fillPath(continuousRoundedRect(barRect(), CornerRadii{8, 8, 18, 18}), bar());
}

}  // namespace kessa
