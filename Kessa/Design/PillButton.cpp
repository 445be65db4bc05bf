#include "Kessa/Design/PillButton.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <cmath>

#include "Kessa/Design/ContinuousShape.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/Symbols.h"
#include "Kessa/Design/Theme.h"

namespace kessa {

namespace {
constexpr int kPressDurationMs = 120;
constexpr int kEnableDurationMs = 200;
constexpr qreal kQuietFillOpacity = 0.06;
constexpr qreal kQuietBorderOpacity = 0.14;
constexpr int kSymbolSide = 11;
constexpr int kSymbolGap = 5;
constexpr qreal kFocusInset = 2;
constexpr qreal kFocusWidth = 1.5;

QEasingCurve easeOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment({0, 0}, {0.58, 1}, {1, 1});
    return curve;
}
}  // namespace

PillButton::PillButton(const QString& label, PillButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), style_(style) {
    setText(label);
    setFont(Design::satoshi(style.small ? 12.5 : 14, Design::Weight::medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    for (QVariantAnimation* animation : {&scaleAnimation_, &opacityAnimation_}) {
        animation->setEasingCurve(easeOut());
    }
    connect(&scaleAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        scale_ = value.toReal();
        update();
    });
    connect(&opacityAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::pressed, this,
            [this] { animate(scaleAnimation_, scale_, kPressedScale, kPressDurationMs); });
    connect(this, &QAbstractButton::released, this,
            [this] { animate(scaleAnimation_, scale_, 1, kPressDurationMs); });
}

int PillButton::horizontalPadding() const {
    return style_.small ? 12 : 20;
}

QSize PillButton::sizeHint() const {
    const int textWidth = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text())));
    const int symbolWidth = (style_.symbol.isEmpty() ? 0 : kSymbolSide + kSymbolGap) +
                            (style_.trailingSymbol.isEmpty() ? 0 : kSymbolSide + kSymbolGap);
    return QSize(textWidth + symbolWidth + 2 * horizontalPadding(), style_.small ? 28 : 38);
}

void PillButton::setButtonStyle(const PillButtonStyle& style) {
    style_ = style;
    setFont(Design::satoshi(style.small ? 12.5 : 14, Design::Weight::medium));
    updateGeometry();
    update();
}

void PillButton::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    keyboardFocus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
    update();
    QAbstractButton::focusInEvent(event);
}

void PillButton::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    update();
    QAbstractButton::focusOutEvent(event);
}

void PillButton::animate(QVariantAnimation& animation, qreal& value, qreal target, int durationMs) {
    animation.stop();
    // A button that is not on screen takes its new look at once.
    if (!isVisible()) {
        value = target;
        update();
        return;
    }
    animation.setDuration(durationMs);
    animation.setStartValue(value);
    animation.setEndValue(target);
    animation.start();
}

void PillButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        animate(opacityAnimation_, opacity_, isEnabled() ? 1 : kDisabledOpacity, kEnableDurationMs);
    }
    QAbstractButton::changeEvent(event);
}

bool PillButton::hitButton(const QPoint& position) const {
    return continuousCapsule(QRectF(rect())).contains(QPointF(position));
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    const QRectF bounds(rect());
    painter.translate(bounds.center());
    painter.scale(scale_, scale_);
    painter.translate(-bounds.center());

    const QPainterPath capsule = continuousCapsule(bounds);
    // The ring goes on last, over whichever face was drawn.
    struct Ring {
        const PillButton& button;
        QPainter& painter;
        QRectF bounds;
        ~Ring() {
            if (!button.showsFocus()) return;
            const bool light = button.style_.prominent || button.style_.tint;
            const QColor ink = light ? Design::onWhite() : Theme::Ink::primary();
            const QRectF inner = bounds.adjusted(kFocusInset, kFocusInset, -kFocusInset, -kFocusInset);
            strokeInside(painter, inner, inner.height() / 2, kFocusWidth, ink);
        }
    } ring{*this, painter, bounds};
    if (style_.tint) {
        painter.fillPath(capsule, *style_.tint);
        painter.setFont(font());
        painter.setPen(Qt::white);
        const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(text());
        const qreal symbolWidth = style_.symbol.isEmpty() ? 0 : kSymbolSide + kSymbolGap;
        const qreal left = bounds.center().x() - (textWidth + symbolWidth) / 2;
        if (!style_.symbol.isEmpty()) {
            Symbols::draw(painter, style_.symbol, QRectF(left, bounds.top(), kSymbolSide, bounds.height()),
                          kSymbolSide, Qt::white);
        }
        painter.drawText(QRectF(left + symbolWidth, bounds.top(), textWidth + 1, bounds.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, text());
        return;
    }
    painter.fillPath(capsule,
                     style_.prominent ? QColor(Qt::white) : QColor::fromRgbF(1, 1, 1, kQuietFillOpacity));
    if (!style_.prominent) {
        strokeInside(painter, bounds, bounds.height() / 2, 1, QColor::fromRgbF(1, 1, 1, kQuietBorderOpacity));
    }
    painter.setFont(font());
    const QColor ink = style_.prominent ? Design::onWhite() : Theme::Ink::primary();
    painter.setPen(ink);
    if (style_.symbol.isEmpty() && style_.trailingSymbol.isEmpty()) {
        painter.drawText(bounds, Qt::AlignCenter, text());
        return;
    }
    const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(text());
    const qreal leading = style_.symbol.isEmpty() ? 0 : kSymbolSide + kSymbolGap;
    const qreal trailing = style_.trailingSymbol.isEmpty() ? 0 : kSymbolSide + kSymbolGap;
    qreal left = bounds.center().x() - (leading + textWidth + trailing) / 2;
    if (!style_.symbol.isEmpty())
        Symbols::draw(painter, style_.symbol, QRectF(left, bounds.top(), kSymbolSide, bounds.height()), kSymbolSide,
                      ink);
    left += leading;
    painter.drawText(QRectF(left, bounds.top(), textWidth + 1, bounds.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
    left += textWidth + kSymbolGap;
    if (!style_.trailingSymbol.isEmpty())
        Symbols::draw(painter, style_.trailingSymbol, QRectF(left, bounds.top(), kSymbolSide, bounds.height()),
                      kSymbolSide * 0.8, ink);
}

}  // namespace kessa
