#include "Kessa/Recorder/RecorderPanel.h"

#include <QPointer>
#include <QScreen>

#include "Kessa/Platform/OverlayWindow.h"
#include "Kessa/Recorder/Overlay.h"
#include "Kessa/Recorder/RecorderView.h"

namespace kessa {

namespace {

QEasingCurve panelCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.2, 0.9), QPointF(0.3, 1), QPointF(1, 1));
    return curve;
}

}  // namespace

RecorderPanel::RecorderPanel(RecorderState& state, const RecorderActions& actions,
                             const ReducedMotion& motion)
    : state_(state), motion_(motion), window_(std::make_unique<QWidget>()) {
    Overlay::configure(*window_);
    window_->setAccessibleName(QStringLiteral("Recorder"));
    window_->resize(420, 140);
    host_ = new RecorderView(state_, actions, window_.get());
    connect(host_, &RecorderView::reshaped, this, &RecorderPanel::fitShape);

    for (QVariantAnimation* animation : {&position_, &fade_}) animation->setEasingCurve(panelCurve());
    connect(&position_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { window_->move(value.toPoint()); });
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toReal();
        if (Overlay::translucent()) window_->setWindowOpacity(opacity_);
    });
    connect(&fade_, &QVariantAnimation::finished, this, [this] {
        if (auto done = std::exchange(fadeDone_, {})) done();
    });

    // Queued, so that update() reads the values the change left behind.
    for (auto signal :
         {&RecorderState::phaseChanged, &RecorderState::styleChanged, &RecorderState::expandedChanged}) {
        connect(&state_, signal, this, &RecorderPanel::update, Qt::QueuedConnection);
    }
    update();
}

RecorderPanel::~RecorderPanel() {
    // The window's last fade must not call back into a panel that is gone.
    fadeDone_ = {};
    fade_.stop();
    position_.stop();
}

void RecorderPanel::update() {
    const RecorderStyle style = state_.style();
    const bool wanted =
        (style == RecorderStyle::classic && !state_.phase().is(RecorderState::Phase::Kind::idle)) ||
        style == RecorderStyle::mini || (style == RecorderStyle::none && state_.needsAttention());
    if (!wanted) {
        wantsVisible_ = false;
        hide();
        return;
    }
    wantsVisible_ = true;
    shadow_ = !state_.showsMini();

    const QSize size = host_->sizeHint();
    QScreen* screen = Overlay::mainScreen();
    // No screen: keep frame and visibility; the next change tries again.
    if (screen == nullptr) return;
    target_ = Overlay::topCentre(*screen, size);
    host_->setGeometry(0, 0, size.width(), size.height());
    fitShape();

    // The full card left open while nothing is dictated lets the user's windows over it; anything
    // else the overlay shows floats above them.
    const bool floats = !(state_.phase().is(RecorderState::Phase::Kind::idle) && !state_.showsMini());
    const bool reduced = motion_.on();
    if (!window_->isVisible()) {
        const int offset = reduced ? 0 : kEntryOffset;
        position_.stop();
        window_->setGeometry(target_.translated(0, -offset));
        opacity_ = reduced ? 1 : 0;
        if (Overlay::translucent()) window_->setWindowOpacity(opacity_);
        Overlay::showFloating(*window_);
        floats_ = true;
        keepAbove(floats);
        animatePosition(kShowMs, target_.topLeft());
        animateOpacity(kShowMs, 1);
        return;
    }
    keepAbove(floats);
    window_->resize(size);
    animatePosition(kMoveMs, target_.topLeft());
    // This also cancels a fade-out under way.
    animateOpacity(kRestoreOpacityMs, 1);
}

void RecorderPanel::keepAbove(bool above) {
    if (above == floats_) return;
    floats_ = above;
    OverlayWindow::keepAbove(static_cast<unsigned long>(window_->winId()), above);
    if (above) window_->raise();
}

void RecorderPanel::hide() {
    if (!window_->isVisible()) return;
    QPointer<QWidget> window = window_.get();
    animateOpacity(kHideMs, 0, [this, window] {
        // A show that came during the fade keeps the window.
        if (window && !wantsVisible_) window->hide();
    });
}

void RecorderPanel::animatePosition(int durationMs, QPoint to) {
    position_.stop();
    if (motion_.on() || durationMs == 0 || window_->pos() == to) {
        window_->move(to);
        return;
    }
    position_.setDuration(durationMs);
    position_.setStartValue(window_->pos());
    position_.setEndValue(to);
    position_.start();
}

void RecorderPanel::animateOpacity(int durationMs, qreal to, std::function<void()> done) {
    fadeDone_ = {};
    fade_.stop();
    if (motion_.on() || durationMs == 0) {
        opacity_ = to;
        if (Overlay::translucent()) window_->setWindowOpacity(opacity_);
        if (done) done();
        return;
    }
    fadeDone_ = std::move(done);
    fade_.setDuration(durationMs);
    fade_.setStartValue(opacity_);
    fade_.setEndValue(to);
    fade_.start();
}

void RecorderPanel::fitShape() {
    Overlay::fitShape(*window_, host_->shape());
}

}  // namespace kessa
