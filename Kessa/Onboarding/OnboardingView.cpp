#include "Kessa/Onboarding/OnboardingView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Kessa/Design/DashedLine.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/MonoLabel.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Design/Reveal.h"
#include "Kessa/Design/SphereView.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Onboarding/Panels/KeyPanel.h"
#include "Kessa/Onboarding/Panels/MeetingsPanel.h"
#include "Kessa/Onboarding/Panels/MicrophonePanel.h"
#include "Kessa/Onboarding/Panels/ModelsPanel.h"
#include "Kessa/Onboarding/Panels/PanelParts.h"
#include "Kessa/Onboarding/Panels/PermissionsPanel.h"
#include "Kessa/Onboarding/Panels/PracticePanel.h"
#include "Kessa/Onboarding/Panels/WelcomePanel.h"
#include "Kessa/Platform/HeldKeys.h"
#include "Kessa/Platform/ReducedMotion.h"
#include "Kessa/State/KessaModel.h"

namespace kessa {

// ---- geometry -------------------------------------------------------------------------------------

int OnboardingStage::sideWidth() const {
    return std::min(size.width() / 2 - bracketGap() - 36, 300);
}

int OnboardingStage::underHeight() const {
    return std::max(0, size.height() - kBarHeight - underTop() - 4);
}

QRect OnboardingStage::leadingBox() const {
    const int width = sideWidth();
    return {center().x() - bracketGap() - width, center().y() - kBoxHeight / 2, width, kBoxHeight};
}

QRect OnboardingStage::trailingBox() const {
    return {center().x() + bracketGap(), center().y() - kBoxHeight / 2, sideWidth(), kBoxHeight};
}

QRect OnboardingStage::under() const {
    return {center().x() - kUnderWidth / 2, underTop(), kUnderWidth, underHeight()};
}

namespace {

using namespace OnboardingTexts;
using namespace OnboardingPanels;

class StepTrack : public QWidget {
  public:
    explicit StepTrack(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName("stepTrack");
        setFixedSize(4 + 6 * 22 + 10 + 4, 20);
    }
    void setStep(OnboardingStep step) {
        step_ = step;
        setAccessibleName(
            QString("Step %1 of %2").arg(static_cast<int>(step)).arg(OnboardingSteps::allCases.size()));
        update();
    }
    OnboardingStep step() const { return step_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal y = height() / 2.0;
        const qreal first = 4 + 5;
        painter.setPen(dashedPen());
        painter.drawLine(QPointF(first, y), QPointF(first + 6 * 22, y));
        for (int index = 0; index < 7; ++index) {
            const int raw = index + 1;
            const QPointF at(first + index * 22, y);
            const int current = static_cast<int>(step_);
            if (raw == current) {
                QRadialGradient glow(at, 11);
                glow.setColorAt(0, faded(Qt::white, 0.35));
                glow.setColorAt(1, Qt::transparent);
                painter.setPen(Qt::NoPen);
                painter.setBrush(glow);
                painter.drawEllipse(at, 11, 11);
                painter.setBrush(Qt::white);
                painter.drawEllipse(at, 5, 5);
            } else if (raw < current) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(Qt::white);
                painter.drawEllipse(at, 3.5, 3.5);
            } else {
                painter.setPen(QPen(faded(Qt::white, 0.4), 1));
                painter.setBrush(Design::charcoal());
                painter.drawEllipse(at, 3, 3);
            }
        }
    }

  private:
    OnboardingStep step_ = OnboardingStep::welcome;
};

class WaitingDot : public QWidget {
  public:
    explicit WaitingDot(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(6, 6); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::Tint::warning());
        painter.drawEllipse(rect());
    }
};

// The download's progress around the sphere: a dashed circle, and over it the part done.
class ModelsRing : public QWidget {
  public:
    explicit ModelsRing(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName("modelsRing");
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setStatus(const Engines::Status& status) {
        fraction_ = fraction(status);
        update();
    }
    double shownFraction() const { return fraction_; }

    // A fraction that is not a number draws nothing; one outside 0…1 is held to it.
    static double fraction(const Engines::Status& status) {
        using Kind = Engines::Status::Kind;
        switch (status.kind) {
            case Kind::installing:
                return std::isfinite(status.fraction) ? std::clamp(status.fraction, 0.0, 1.0) : 0.0;
            case Kind::loading:
            case Kind::ready:
                return 1;
            case Kind::failed:
            case Kind::missing:
                return 0;
        }
        return 0;
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPen dashed(Design::dash(), 1);
        dashed.setDashPattern({3, 3});
        painter.setPen(dashed);
        painter.drawEllipse(circle);
        if (fraction_ <= 0) return;
        QPen done(Qt::white, 1.5);
        done.setCapStyle(Qt::RoundCap);
        painter.setPen(done);
        painter.drawArc(circle, 90 * 16, -static_cast<int>(std::lround(fraction_ * 360 * 16)));
    }

  private:
    double fraction_ = 0;
};
QWidget* intro(OnboardingStep step, const OnboardingModel& onboarding) {
    const OnboardingWords said = words(step, onboarding);
    auto* widget = new QWidget;
    widget->setObjectName("intro");
    auto* layout = column(widget, 12);
    layout->addWidget(new MonoLabel(q(said.label(step)), 10.5), 0, Qt::AlignRight);
    QFont headline = Design::satoshi(30, Design::Weight::regular);
    headline.setLetterSpacing(QFont::AbsoluteSpacing, -0.9);
    auto* title = text(q(said.title), headline, Theme::Ink::primary());
    title->setObjectName("title");
    title->setAlignment(Qt::AlignRight);
    layout->addWidget(title);
    auto* message =
        text(q(said.message), Design::satoshi(13.5, Design::Weight::regular), Theme::Ink::secondary());
    message->setObjectName("message");
    message->setAlignment(Qt::AlignRight);
    layout->addWidget(message);
    return widget;
}

}  // namespace

namespace {

constexpr int kWaitingWidth = 230 - 6 - 8;
constexpr int kWaitingDotAndGap = 6 + 8;
constexpr int kBarSideMargin = 32;
constexpr int kBarSpacing = 14;
constexpr int kTrackClearance = 16;
constexpr int kBoxMinimumTop = 16;

// The height the widget's content takes at that width, wrapped text included.
int neededHeight(QWidget& widget, int width) {
    if (QLayout* layout = widget.layout()) layout->activate();
    return widget.hasHeightForWidth() ? widget.heightForWidth(width) : widget.sizeHint().height();
}

std::string statusSignature(const Engines::Status& status) {
    return std::to_string(static_cast<int>(status.kind)) + "/" +
           std::to_string(Engines::Status::wholePercent(status.fraction)) + "/" + status.step + "/" +
           status.message;
}

std::string panelSignature(OnboardingStep step, const OnboardingModel& onboarding,
                           const std::optional<std::string>& problem) {
    const Settings& settings = onboarding.model().settings();
    std::string said = std::to_string(static_cast<int>(step)) + ":";
    switch (step) {
        case OnboardingStep::permissions:
            said += std::to_string(static_cast<int>(onboarding.microphone())) +
                    std::to_string(static_cast<int>(onboarding.accessibility())) +
                    std::to_string(onboarding.askedAccessibility()) +
                    std::to_string(onboarding.waylandSession());
            break;
        case OnboardingStep::microphone:
            said += std::to_string(static_cast<int>(onboarding.microphone()));
            break;
        case OnboardingStep::models:
            // The sizes still to come follow the disk as the models land.
            said += settings.languageModelID + OnboardingTexts::words(step, onboarding).message;
            break;
        case OnboardingStep::practice:
            said += std::to_string(onboarding.readiness().canPractice()) + "/" +
                    onboarding.practiceText().value_or("\x01") + "/" +
                    std::to_string(settings.launchAtLogin) + "/" + problem.value_or("\x01");
            break;
        // The recorders read the settings themselves; rebuilding would end a recording.
        case OnboardingStep::holdKey:
        case OnboardingStep::welcome:
        case OnboardingStep::meetings:
            break;
    }
    return said;
}

std::string underSignature(OnboardingStep step, const OnboardingModel& onboarding) {
    std::string said = std::to_string(static_cast<int>(step)) + ":";
    switch (step) {
        case OnboardingStep::permissions:
            for (const auto& browser : onboarding.browsers())
                said += browser.bundleID + "=" + browser.name +
                        std::to_string(static_cast<int>(browser.state)) +
                        std::to_string(onboarding.askedBrowsers().count(browser.bundleID)) + ";";
            break;
        case OnboardingStep::microphone:
            said += onboarding.microphoneNote().value_or("\x01");
            break;
        case OnboardingStep::holdKey:
            said += onboarding.keyHeldElsewhere().value_or("\x01");
            break;
        case OnboardingStep::models:
            said +=
                statusSignature(onboarding.engineStatus()) + std::to_string(onboarding.models().speechReady);
            break;
        case OnboardingStep::meetings:
            said += std::to_string(static_cast<int>(onboarding.model().settings().meetingDetection));
            break;
        case OnboardingStep::practice: {
            for (auto missing : onboarding.readiness().missing)
                said += std::to_string(static_cast<int>(missing));
            said +=
                statusSignature(onboarding.engineStatus()) + std::to_string(onboarding.models().speechReady);
            break;
        }
        case OnboardingStep::welcome:
            break;
    }
    return said;
}

void replace(QWidget*& slot, QWidget* next, QWidget& parent) {
    delete slot;
    slot = next;
    if (slot) {
        slot->setParent(&parent);
        slot->show();
    }
}

}  // namespace

OnboardingView::OnboardingView(OnboardingModel& onboarding, MicrophoneLister lister, QWidget* parent)
    : QWidget(parent), onboarding_(onboarding), lister_(std::move(lister)) {
    setObjectName("onboardingView");
    setAutoFillBackground(false);
    ring_ = new ModelsRing(this);
    sphere_ = new SphereView(this);
    sphere_->setObjectName("sphere");

    bar_ = new QWidget(this);
    bar_->setObjectName("bar");
    auto* bar = new QHBoxLayout(bar_);
    bar->setContentsMargins(kBarSideMargin, 0, kBarSideMargin, 0);
    auto* back = new QPushButton("Back", bar_);
    back->setObjectName("back");
    back->setFlat(true);
    back->setFocusPolicy(Qt::NoFocus);
    back->setFont(Design::satoshi(14, Design::Weight::medium));
    back->setStyleSheet(QString("QPushButton { border: none; background: transparent; color: %1; }")
                            .arg(Theme::Ink::secondary().name(QColor::HexArgb)));
    back_ = back;
    connect(back_, &QAbstractButton::clicked, this, [this] { onboarding_.back(); });
    bar->addWidget(back_);
    bar->addStretch();
    waiting_ = new QWidget(bar_);
    waiting_->setObjectName("waiting");
    auto* waitingRow = new QHBoxLayout(waiting_);
    waitingRow->setContentsMargins(0, 0, 0, 0);
    waitingRow->setSpacing(8);
    waitingRow->addWidget(new WaitingDot(waiting_), 0, Qt::AlignVCenter);
    waitingLabel_ =
        text({}, Design::satoshi(12.5, Design::Weight::medium), faded(Theme::Ink::primary(), 0.82), waiting_);
    waitingLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    waitingRow->addWidget(waitingLabel_);
    bar->addWidget(waiting_);
    bar->addSpacing(kBarSpacing);
    primary_ = new PillButton({}, PillButtonStyle(true, false), bar_);
    primary_->setObjectName("primary");
    primary_->setFocusPolicy(Qt::NoFocus);
    connect(primary_, &QAbstractButton::clicked, this, [this] { onboarding_.next(); });
    bar->addWidget(primary_);
    track_ = new StepTrack(bar_);

    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (primary_->isEnabled()) primary_->click();
        });
    }
    auto* backKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), this);
    backKey->setContext(Qt::WindowShortcut);
    connect(backKey, &QShortcut::activated, this, [this] {
        if (back_->isEnabled()) back_->click();
    });

    connect(&onboarding_, &OnboardingModel::changed, this, &OnboardingView::changed);
    connect(&onboarding_.model(), &KessaModel::settingsChanged, this, &OnboardingView::changed);
    changed();
}

OnboardingView::~OnboardingView() = default;

QString OnboardingView::waitingText() const {
    return waiting_->isVisible() ? waitingLabel_->text() : QString();
}

void OnboardingView::changed() {
    if (onboarding_.flow().isFinished) return;
    const OnboardingStep step = onboarding_.flow().step;
    if (shown_ != step) {
        enter(step);
    } else {
        refill(false);
    }
    const auto blocker = onboarding_.blocker();
    waitingLabel_->setText(blocker ? q(waiting(*blocker)) : QString());
    waiting_->setVisible(blocker.has_value());
    primary_->setEnabled(!blocker);
    primary_->setText(q(primaryTitle(step)));
    primary_->updateGeometry();
    const bool hasBack = OnboardingSteps::previous(step).has_value();
    back_->setEnabled(hasBack);
    auto* backEffect = qobject_cast<QGraphicsOpacityEffect*>(back_->graphicsEffect());
    if (!backEffect) {
        backEffect = new QGraphicsOpacityEffect(back_);
        back_->setGraphicsEffect(backEffect);
    }
    backEffect->setOpacity(hasBack ? 1 : 0);
    static_cast<StepTrack*>(track_)->setStep(step);
    static_cast<ModelsRing*>(ring_)->setStatus(onboarding_.engineStatus());
    ring_->setVisible(step == OnboardingStep::models);
    place();
}

void OnboardingView::enter(OnboardingStep step) {
    const bool first = !shown_.has_value();
    shown_ = step;
    startupProblem_.reset();
    const bool isOpening = step == OnboardingStep::welcome;
    replace(opening_, isOpening ? opening() : nullptr, *this);
    replace(leading_, isOpening ? nullptr : intro(step, onboarding_), *this);
    panelSignature_.clear();
    underSignature_.clear();
    refill(true);
    place();
    if (first) return;
    // Under reduced motion the boxes only fade, over 0.2 s.
    const bool still = ReducedMotion::system().on();
    const Theme::Motion motion =
        still ? Theme::Motion{QEasingCurve(QEasingCurve::InOutQuad), 200} : Theme::Motion::settle();
    const qreal move = still ? 0 : 1;
    if (opening_) revealTransition(*opening_, true, 0, 16 * move, motion);
    if (leading_) revealTransition(*leading_, true, -48 * move, 0, motion);
    if (trailing_) revealTransition(*trailing_, true, 48 * move, 0, motion);
    if (under_) revealTransition(*under_, true, 0, 16 * move, motion);
}

void OnboardingView::refill(bool entering) {
    const OnboardingStep step = *shown_;
    const std::string panel = panelSignature(step, onboarding_, startupProblem_);
    if (entering || panel != panelSignature_) {
        panelSignature_ = panel;
        QWidget* built = nullptr;
        QPointer<OnboardingView> self(this);
        auto redraw = [self] {
            if (self)
                QMetaObject::invokeMethod(
                    self,
                    [self] {
                        if (self) self->changed();
                    },
                    Qt::QueuedConnection);
        };
        switch (step) {
            case OnboardingStep::welcome:
                break;
            case OnboardingStep::permissions:
                built = permissionsPanel(onboarding_);
                break;
            case OnboardingStep::microphone:
                built = microphonePanel(onboarding_, lister_);
                break;
            case OnboardingStep::holdKey:
                built = keyPanel(onboarding_, redraw);
                break;
            case OnboardingStep::models:
                built = modelsPanel(onboarding_);
                break;
            case OnboardingStep::meetings:
                built = meetingsPanel();
                break;
            case OnboardingStep::practice:
                built = practicePanel(onboarding_, startupProblem_, redraw);
                break;
        }
        replace(trailing_, built, *this);
        // The intro names the same sizes as the models panel.
        if (!entering && step == OnboardingStep::models) replace(leading_, intro(step, onboarding_), *this);
    }
    const std::string under = underSignature(step, onboarding_);
    if (entering || under != underSignature_) {
        underSignature_ = under;
        QWidget* built = nullptr;
        switch (step) {
            case OnboardingStep::welcome:
                break;
            case OnboardingStep::permissions:
                built = browsersUnder(onboarding_);
                break;
            case OnboardingStep::microphone:
                if (onboarding_.microphoneNote()) built = warning(*onboarding_.microphoneNote());
                break;
            case OnboardingStep::holdKey:
                if (auto held = onboarding_.keyHeldElsewhere()) built = warning(HeldKeys::warning(*held));
                break;
            case OnboardingStep::models:
                built = modelsUnder(onboarding_);
                break;
            case OnboardingStep::meetings:
                built = meetingsUnder(onboarding_.model());
                break;
            case OnboardingStep::practice:
                built = practiceUnder(onboarding_);
                break;
        }
        if (auto* label = qobject_cast<QLabel*>(built)) label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        replace(under_, built, *this);
    }
}

void OnboardingView::place() {
    const OnboardingStage stage{size(), shown_ == OnboardingStep::welcome};
    const QPoint center = stage.center();
    const int diameter = stage.diameter();
    sphere_->setGeometry(center.x() - diameter / 2, center.y() - diameter / 2, diameter, diameter);
    ring_->setGeometry(center.x() - 112, center.y() - 112, 224, 224);
    const int inset = 28;
    // A box's content sits at its top, as tall as it needs; a box grows about the sphere's middle
    // when its content needs more than the box.
    auto fit = [&](QWidget* box, QRect frame, QMargins inner) {
        const QRect area = frame - inner;
        const int needed = neededHeight(*box, area.width());
        if (needed > area.height()) {
            const int top = std::max(kBoxMinimumTop, center.y() - needed / 2);
            frame.setTop(top);
            frame.setHeight(needed);
        }
        const QRect content = frame - inner;
        box->setGeometry(content.x(), content.y(), content.width(), needed);
        return frame;
    };
    leadingFrame_ =
        leading_ ? fit(leading_, stage.leadingBox(), QMargins(0, 0, inset, 0)) : stage.leadingBox();
    trailingFrame_ =
        trailing_ ? fit(trailing_, stage.trailingBox(), QMargins(inset, 0, 0, 0)) : stage.trailingBox();
    // The two brackets mirror each other about the sphere: a box that grew takes the other with it, and
    // the contents start at the shared top.
    const int top = std::min(leadingFrame_.top(), trailingFrame_.top());
    const int bottom = std::max(leadingFrame_.bottom(), trailingFrame_.bottom());
    for (auto [frame, box] : {std::pair{&leadingFrame_, leading_}, std::pair{&trailingFrame_, trailing_}}) {
        frame->setTop(top);
        frame->setBottom(bottom);
        if (box) box->move(box->x(), top);
    }
    const QRect under = stage.under();
    if (under_) {
        const QRect area = under.adjusted(14, 6, -14, -6);
        const int needed = neededHeight(*under_, area.width());
        // Taller than its room (a long failure and its button), it grows upwards, clear of the bar.
        const int top = std::max(0, std::min(area.y(), height() - OnboardingStage::kBarHeight - 6 - needed));
        under_->setGeometry(area.x(), top, area.width(), needed);
    }
    if (opening_)
        opening_->setGeometry(under.x(), under.y(), under.width(), neededHeight(*opening_, under.width()));
    bar_->setGeometry(0, height() - OnboardingStage::kBarHeight, width(), OnboardingStage::kBarHeight);
    track_->move((width() - track_->width()) / 2, (OnboardingStage::kBarHeight - track_->height()) / 2);
    // The note keeps clear of the step track in the middle: a long one wraps instead.
    const int primaryLeft = width() - kBarSideMargin - primary_->sizeHint().width();
    const int room =
        primaryLeft - kBarSpacing - (track_->x() + track_->width() + kTrackClearance) - kWaitingDotAndGap;
    // As wide as its lines, so the dot stays beside the text when it wraps.
    const int limit = std::max(1, std::min(kWaitingWidth, room));
    const int natural = waitingLabel_->fontMetrics()
                            .boundingRect(QRect(0, 0, limit, 1000), Qt::TextWordWrap, waitingLabel_->text())
                            .width() +
                        2;
    waitingLabel_->setFixedWidth(std::min(limit, natural));
    // The note's own row first, so the bar lays out with its new width.
    waiting_->layout()->invalidate();
    waiting_->layout()->activate();
    bar_->layout()->invalidate();
    bar_->layout()->activate();
    // Over the sphere, whose square corners would cut the circle.
    ring_->raise();
}

void OnboardingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void OnboardingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Design::charcoal());
    const OnboardingStage stage{size(), shown_ == OnboardingStep::welcome};
    const QPoint center = stage.center();
    painter.setPen(dashedPen());
    painter.drawLine(QPointF(center.x() + 0.5, 0), QPointF(center.x() + 0.5, stage.axisEnd()));
    if (stage.opening) return;
    // The area under the sphere covers the axis behind it.
    if (under_)
        painter.fillRect(stage.under().united(under_->geometry().adjusted(-14, -6, 14, 6)),
                         Design::charcoal());
    for (const int side : {-1, 1}) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(center.x() + side * stage.nodeGap(), center.y()), 5, 5);
        const QRect box = side < 0 ? leadingFrame_ : trailingFrame_;
        const int edge = side < 0 ? box.right() : box.left();
        const int arm = 10 * -side;
        painter.setPen(dashedPen());
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(edge, box.top()), QPointF(edge, box.bottom()));
        painter.drawLine(QPointF(edge, box.top()), QPointF(edge + arm, box.top()));
        painter.drawLine(QPointF(edge, box.bottom()), QPointF(edge + arm, box.bottom()));
    }
}

}  // namespace kessa
