#include "Kessa/Meetings/MeetingView.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "Kessa/Design/ContinuousShape.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Design/Symbols.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Meetings/FrameStage.h"
#include "Kessa/Meetings/LineageBar.h"
#include "Kessa/Meetings/TranscriptCard.h"
#include "Kessa/Platform/ReducedMotion.h"
#include "Kessa/Window/Orlet/RoundIconButton.h"
#include "Kessa/Window/Orlet/StatusCapsule.h"
#include "Kessa/Window/Orlet/WindowTheme.h"
#include "KessaCore/Meetings/View/MeetingViewRules.h"

namespace kessa {

namespace {

QString colorStyle(const QColor& color) {
    return QStringLiteral("color: %1; background: transparent; border: none;")
        .arg(color.name(QColor::HexArgb));
}

QLabel* plainLabel(const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setStyleSheet(colorStyle(color));
    return label;
}

void styleField(QLineEdit& field, const QString& placeholder, const QFont& font, const QColor& color) {
    field.setFrame(false);
    field.setPlaceholderText(placeholder);
    field.setFont(font);
    field.setStyleSheet(colorStyle(color));
    QPalette palette = field.palette();
    palette.setColor(QPalette::PlaceholderText, Theme::Ink::tertiary());
    palette.setColor(QPalette::Text, color);
    field.setPalette(palette);
}

QLineEdit* plainField(const QString& placeholder, const QFont& font, const QColor& color, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    styleField(*field, placeholder, font, color);
    return field;
}

QPushButton* accentButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Design::satoshi(12, Design::Weight::medium));
    button->setStyleSheet(colorStyle(Theme::Window::accent()) + QStringLiteral("padding: 0 2px;"));
    return button;
}

// The search capsule: white at 6 % with a 1-pt inner edge of white at 12 %.
class SearchCapsule : public QWidget {
  public:
    explicit SearchCapsule(QWidget* parent) : QWidget(parent) { setFixedSize(380, 32); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousCapsule(QRectF(rect())), QColor::fromRgbF(1, 1, 1, 0.06));
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12), 1));
        painter.drawPath(continuousCapsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
    }
};

// The hit count on a silver circle.
class CountBadge : public QLabel {
  public:
    explicit CountBadge(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        setFont(Design::mono(10.5));
        // Its own size, not the capsule's height: a box layout would stretch a label to the full row.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setToolTip(QStringLiteral("Return goes to the next one"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Design::silverLight());
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.setPen(Design::charcoal());
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    QSize sizeHint() const override {
        return QSize(std::max(kDiameter, QFontMetrics(font()).horizontalAdvance(text()) + 10), kDiameter);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

  private:
    static constexpr int kDiameter = 22;
};

}  // namespace

TitleField::TitleField(int mostWidth, QWidget* parent) : QLineEdit(parent), mostWidth_(mostWidth) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QLineEdit::textChanged, this, [this] { updateGeometry(); });
}

QSize TitleField::sizeHint() const {
    const QString shown = text().isEmpty() ? placeholderText() : text();
    const QMargins margins = textMargins() + contentsMargins();
    // Room for the cursor after the last letter, and the few pixels a frameless field keeps either side.
    const int width = fontMetrics().horizontalAdvance(shown) + margins.left() + margins.right() + 8;
    return QSize(std::min(width, mostWidth_), QLineEdit::sizeHint().height());
}

QSize TitleField::minimumSizeHint() const {
    return QSize(0, QLineEdit::minimumSizeHint().height());
}

MeetingView::MeetingView(MeetingViewModel& model, const ReducedMotion& motion, QWidget* parent)
    : QWidget(parent), model_(model), motion_(motion) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);
    // Kessa's windows are dark whatever the desktop: nothing here takes the desktop's palette.
    QPalette dark = palette();
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        dark.setColor(role, Design::charcoal());
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, Theme::Ink::primary());
    dark.setColor(QPalette::Highlight, Theme::Window::selected());
    dark.setColor(QPalette::HighlightedText, Theme::Ink::primary());
    dark.setColor(QPalette::PlaceholderText, Theme::Ink::tertiary());
    dark.setColor(QPalette::ToolTipBase, Theme::Window::group());
    dark.setColor(QPalette::ToolTipText, Theme::Ink::primary());
    setPalette(dark);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(header());

    auto* content = new QHBoxLayout();
    content->setContentsMargins(kInset, 6, kInset, 0);
    content->setSpacing(18);
    transcript_ = new TranscriptCard(model_, motion_, this);
    transcript_->setMinimumWidth(0);
    transcript_->setMaximumWidth(model_.transcriptShown() ? kTranscriptWidth : 0);
    transcript_->setVisible(model_.transcriptShown());
    content->addWidget(transcript_);
    transcript_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    stage_ = new FrameStage(model_, this);
    content->addWidget(stage_, 1);
    stack->addLayout(content, 1);

    auto* bottom = new QHBoxLayout();
    bottom->setContentsMargins(kInset, 0, kInset, 18);
    lineage_ = new LineageBar(model_, 26, 16, this);
    bottom->addWidget(lineage_);
    stack->addLayout(bottom);

    // The spring overshoots its end: closing, it would ask for a negative width.
    connect(&transcriptMotion_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& width) { transcript_->setMaximumWidth(std::max(0, width.toInt())); });
    connect(&transcriptMotion_, &QAbstractAnimation::finished, this,
            [this] { transcript_->setVisible(model_.transcriptShown()); });

    connect(&model_, &MeetingViewModel::changed, this, &MeetingView::refresh);
    connect(&model_, &MeetingViewModel::hitsChanged, this, &MeetingView::refresh);
    refresh();
}

MeetingView::~MeetingView() {
    titleField_->removeEventFilter(this);
}

QWidget* MeetingView::header() {
    auto* bar = new QWidget(this);
    bar->setFixedHeight(kHeaderHeight);
    auto* row = new QHBoxLayout(bar);
    // The window manager draws the title bar above the content: the leading inset matches the trailing one.
    row->setContentsMargins(kInset, 0, kInset, 0);
    row->setSpacing(0);

    // The title block and the controls share the width either side of the search field equally,
    // whatever each holds, so that the field keeps its place while the controls come and go.
    auto* titleSide = new QWidget(bar);
    titleSide->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleSide->setMinimumWidth(kLeastTitleWidth);
    auto* titles = new QVBoxLayout(titleSide);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(1);
    titleField_ = new TitleField(kMostTitleWidth, titleSide);
    styleField(*titleField_, QStringLiteral("Meeting name"), Design::satoshi(15, Design::Weight::medium),
               Theme::Ink::primary());
    titleField_->setObjectName(QStringLiteral("title"));
    titleField_->setToolTip(QStringLiteral("Rename this meeting"));
    showTitle(model_.title());
    titleField_->installEventFilter(this);
    connect(titleField_, &QLineEdit::returnPressed, this, [this] { setFocus(Qt::OtherFocusReason); });
    titles->addStretch(1);
    titles->addWidget(titleField_, 0, Qt::AlignLeft);
    subtitle_ = plainLabel(Design::satoshi(12, Design::Weight::regular), Theme::Ink::secondary(), titleSide);
    titles->addWidget(subtitle_, 0, Qt::AlignLeft);
    titles->addStretch(1);
    row->addWidget(titleSide, 1);
    row->addSpacing(16);

    auto* search = new SearchCapsule(bar);
    auto* searchRow = new QHBoxLayout(search);
    searchRow->setContentsMargins(12, 0, 5, 0);
    searchRow->setSpacing(6);
    auto* glass = new QLabel(search);
    glass->setPixmap(QPixmap::fromImage(
        Symbols::image(QStringLiteral("magnifyingglass"), Theme::Ink::tertiary(), 12, devicePixelRatioF())));
    searchRow->addWidget(glass);
    searchField_ = plainField(QStringLiteral("Search what was seen or said"),
                              Design::satoshi(13, Design::Weight::regular), Theme::Ink::primary(), search);
    searchField_->setObjectName(QStringLiteral("search"));
    connect(searchField_, &QLineEdit::textChanged, this,
            [this](const QString& text) { model_.setQuery(text); });
    connect(searchField_, &QLineEdit::returnPressed, this, [this] { model_.nextHit(); });
    searchRow->addWidget(searchField_, 1);
    hitCount_ = new CountBadge(search);
    searchRow->addWidget(hitCount_, 0, Qt::AlignVCenter);
    notSeen_ = plainLabel(Design::satoshi(11, Design::Weight::regular), Theme::Ink::tertiary(), search);
    notSeen_->setText(QStringLiteral("Not seen or said"));
    notSeen_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    searchRow->addWidget(notSeen_);
    row->addWidget(search);
    row->addSpacing(16);

    controls_ = new QWidget(bar);
    controls_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* controlRow = new QHBoxLayout(controls_);
    controlRow->setContentsMargins(0, 0, 0, 0);
    controlRow->setSpacing(12);
    controlRow->addStretch(1);
    row->addWidget(controls_, 1);

    transcriptToggle_ = new RoundIconButton(
        QStringLiteral("text.bubble.fill"), QStringLiteral("Hide the transcript"),
        [this] { showTranscript(!model_.transcriptShown()); }, controls_);
    transcriptToggle_->setFocusPolicy(Qt::NoFocus);
    controlRow->addWidget(transcriptToggle_);
    problemButton_ = new RoundIconButton(
        QStringLiteral("exclamationmark.triangle.fill"), QString(), [this] { model_.dismissProblem(); },
        controls_);
    problemButton_->setFocusPolicy(Qt::NoFocus);
    controlRow->addWidget(problemButton_);
    findingSpeakers_ =
        new StatusCapsule(Theme::Tint::processing(), QStringLiteral("Finding who spoke"), controls_);
    controlRow->addWidget(findingSpeakers_);
    pickWindow_ = accentButton(QStringLiteral("Pick the window"), controls_);
    pickWindow_->setToolTip(QStringLiteral("The meeting's window went away; the sound is still recorded."));
    connect(pickWindow_, &QPushButton::clicked, this, [this] { model_.pickAgain(); });
    controlRow->addWidget(pickWindow_);
    live_ = new StatusCapsule(Theme::Tint::recording(), QStringLiteral("Live"), controls_);
    controlRow->addWidget(live_);
    backToLive_ = accentButton(QStringLiteral("Back to live"), controls_);
    connect(backToLive_, &QPushButton::clicked, this, [this] { model_.backToLive(); });
    controlRow->addWidget(backToLive_);
    PillButtonStyle stopStyle;
    stopStyle.small = true;
    stopStyle.tint = Theme::Tint::recording();
    stopStyle.symbol = QStringLiteral("stop.fill");
    stop_ = new PillButton(QStringLiteral("Stop"), stopStyle, controls_);
    stop_->setFont(Design::satoshi(12, Design::Weight::medium));
    stop_->setToolTip(QStringLiteral("Stop recording the meeting"));
    stop_->setFocusPolicy(Qt::NoFocus);
    connect(stop_, &QAbstractButton::clicked, this, [this] { model_.stop(); });
    controlRow->addWidget(stop_);
    return bar;
}

void MeetingView::refresh() {
    if (!titleField_->hasFocus()) showTitle(model_.title());
    subtitle_->setText(QString::fromStdString(MeetingViewRules::dateAndTime(model_.startedAt())) +
                       QStringLiteral(" · ") + model_.clock(model_.duration(), false));

    const auto& hits = model_.hits();
    const QString count = QString::number(hits.size());
    if (hitCount_->text() != count) {
        hitCount_->setText(count);
        hitCount_->updateGeometry();
    }
    hitCount_->setVisible(!hits.empty());
    notSeen_->setVisible(hits.empty() && model_.searching());

    const bool shown = model_.transcriptShown();
    transcriptToggle_->setSymbol(
        shown ? QStringLiteral("text.bubble.fill") : QStringLiteral("text.bubble"),
        shown ? QStringLiteral("Hide the transcript") : QStringLiteral("Show the transcript"));
    const auto problem = model_.problem();
    problemButton_->setVisible(problem.has_value());
    if (problem) {
        const QString help = *problem + QStringLiteral(" (click to dismiss)");
        problemButton_->setSymbol(QStringLiteral("exclamationmark.triangle.fill"), help);
        problemButton_->setToolTip(help.toHtmlEscaped());
    }
    const bool live = model_.isLive();
    findingSpeakers_->setVisible(model_.findingSpeakers() && !live);
    pickWindow_->setVisible(live && model_.windowLost());
    live_->setVisible(live && model_.following());
    backToLive_->setVisible(live && !model_.following());
    stop_->setVisible(live);
    // The controls' side gives way to the title's only down to what its visible controls need.
    controls_->setMinimumWidth(controls_->layout()->sizeHint().width());
}

void MeetingView::showTitle(const QString& title) {
    if (titleField_->text() == title) return;
    titleField_->setText(title);
    // A title longer than the field shows its beginning.
    titleField_->setCursorPosition(0);
}

void MeetingView::showTranscript(bool shown) {
    model_.setTranscriptShown(shown);
    transcriptMotion_.stop();
    const int target = shown ? kTranscriptWidth : 0;
    if (motion_.on() || !isVisible()) {
        transcript_->setMaximumWidth(target);
        transcript_->setVisible(shown);
        return;
    }
    transcript_->setVisible(true);
    Theme::Motion::spring().applyTo(transcriptMotion_);
    transcriptMotion_.setStartValue(transcript_->maximumWidth());
    transcriptMotion_.setEndValue(target);
    transcriptMotion_.start();
}

void MeetingView::finishTitle() {
    model_.rename(titleField_->text());
}

bool MeetingView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == titleField_) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            showTitle(model_.title());
            setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (event->type() == QEvent::FocusOut &&
            static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason) {
            finishTitle();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MeetingView::keyPressEvent(QKeyEvent* event) {
    const std::int64_t step = event->modifiers() & Qt::ShiftModifier ? kShiftStepMs : kStepMs;
    if (event->key() == Qt::Key_Left) {
        model_.setFollowing(false);
        model_.seek(model_.playhead() - step);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Right) {
        model_.seek(model_.playhead() + step);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MeetingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window opens on the timeline, not in the title field.
    if (!focusWidget() || focusWidget() == titleField_) setFocus(Qt::OtherFocusReason);
}

void MeetingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Design::charcoal());
}

}  // namespace kessa
