#include "Kessa/Design/Waveform.h"

#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "Kessa/Design/ContinuousShape.h"
#include "Kessa/Design/Decorative.h"
#include "Kessa/Design/Theme.h"

namespace kessa {

namespace {

// Smoothstep of the argument clamped to 0…1; not-a-number counts as 0.
qreal ease(qreal value) {
    if (std::isnan(value)) return 0;
    const qreal t = std::clamp(value, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

QColor primaryAt(qreal opacity) {
    QColor color = Theme::Ink::primary();
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

}  // namespace

Waveform::Waveform(std::shared_ptr<LevelMeter> meter, bool active, qreal barWidth, qreal spacing, QWidget* parent)
    : QWidget(parent), meter_(std::move(meter)), active_(active), barWidth_(barWidth), spacing_(spacing) {
    setAttribute(Qt::WA_TranslucentBackground);
    markDecorative(*this);
    ticker_.setTimerType(Qt::PreciseTimer);
    connect(&ticker_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void Waveform::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    followState();
    update();
}

void Waveform::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followState();
}

void Waveform::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    followState();
}

void Waveform::followState() {
    if (active_ && isVisible()) {
        const QScreen* display = screen();
        const qreal rate = display && display->refreshRate() > 0 ? display->refreshRate() : 60;
        ticker_.start(std::max(1, static_cast<int>(1000 / rate)));
    } else {
        ticker_.stop();
    }
}

void Waveform::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    draw(painter, QSizeF(size()), LevelMeter::Clock::now());
}

void Waveform::draw(QPainter& painter, const QSizeF& size, LevelMeter::Clock::time_point now) {
    if (size.width() <= 0 || size.height() <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (active_ && meter_) {
        drawBars(painter, size, now);
    } else {
        drawDots(painter, size);
    }
    painter.restore();
}

void Waveform::drawBars(QPainter& painter, const QSizeF& size, LevelMeter::Clock::time_point now) {
    const qreal w = size.width(), h = size.height();
    const qreal pitch = barWidth_ + spacing_;
    const qreal right = w - barWidth_;
    const LevelMeter::Frame frame = meter_->frame(now);
    const qreal fade = std::min(w * kEdgeFadeFraction, kEdgeFadeLimit);
    const std::size_t count = frame.levels.size();
    for (std::size_t k = 0;; ++k) {
        const qreal x = right - pitch * (frame.progress + static_cast<qreal>(k));
        if (x <= -barWidth_) break;
        const qreal level = k < count ? frame.levels[count - 1 - k] : 0;
        const qreal edge = ease(std::min(x, right - x) / fade);
        const qreal barHeight = std::max(h * level * edge, 1.0);
        const qreal opacity = (std::min(level * 1.5, 1.0) * 0.46 + 0.39) * (edge * 0.7 + 0.3);
        const QRectF bar(x, (h - barHeight) / 2, barWidth_, barHeight);
        painter.fillPath(continuousRoundedRect(bar, std::min(barHeight, barWidth_) / 2), primaryAt(opacity));
    }
}

void Waveform::drawDots(QPainter& painter, const QSizeF& size) {
    const qreal w = size.width(), h = size.height();
    const qreal pitch = barWidth_ + spacing_;
    const qreal right = w - barWidth_;
    const auto dots = static_cast<int>(std::trunc((w + spacing_) / pitch));
    const QColor color = primaryAt(kIdleDotOpacity);
    for (int i = 0; i < dots; ++i) {
        const QRectF dot(right - pitch * i, (h - barWidth_) / 2, barWidth_, barWidth_);
        painter.fillPath(continuousRoundedRect(dot, barWidth_ / 2), color);
    }
}

}  // namespace kessa
