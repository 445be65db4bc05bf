#include "Kessa/Design/Reveal.h"

#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

namespace kessa {

Reveal::Reveal(bool hidden, qreal x, qreal y, QObject* parent)
    : QGraphicsEffect(parent), amount_(hidden ? 1 : 0), offset_(x, y) {}

void Reveal::setHiddenAmount(qreal amount) {
    amount = std::clamp(amount, 0.0, 1.0);
    if (amount == amount_) return;
    amount_ = amount;
    updateBoundingRect();
    update();
}

QRectF Reveal::boundingRectFor(const QRectF& sourceRect) const {
    if (amount_ == 0) return sourceRect;
    const qreal grow = kBlurRadius * amount_;
    return sourceRect.adjusted(-grow, -grow, grow, grow).translated(offset_ * amount_) | sourceRect;
}

void Reveal::draw(QPainter* painter) {
    if (amount_ == 0) {
        drawSource(painter);
        return;
    }
    if (amount_ == 1) return;  // fully transparent
    QPoint origin;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &origin, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (source.isNull()) return;
    const qreal ratio = source.devicePixelRatioF();
    QImage picture = blurred(source.toImage(), kBlurRadius * amount_ * ratio);
    picture.setDevicePixelRatio(ratio);
    painter->save();
    painter->setOpacity(painter->opacity() * (1 - amount_));
    painter->drawImage(QPointF(origin) + offset_ * amount_, picture);
    painter->restore();
}

QImage blurred(const QImage& source, qreal radius) {
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box blurs of this half-width approximate a Gaussian of the given radius.
    const int half = static_cast<int>(std::lround(radius / 3));
    if (half <= 0 || image.isNull()) return image;
    const int w = image.width(), h = image.height();
    std::vector<QRgb> line;
    auto pass = [&](bool horizontal) {
        const int length = horizontal ? w : h, lines = horizontal ? h : w;
        line.resize(static_cast<std::size_t>(length));
        for (int l = 0; l < lines; ++l) {
            auto at = [&](int i) -> QRgb& {
                return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(l))[i]
                                  : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
            };
            for (int i = 0; i < length; ++i) line[static_cast<std::size_t>(i)] = at(i);
            int sum[4] = {0, 0, 0, 0};
            auto add = [&](int i, int sign) {
                if (i < 0 || i >= length) return;
                const QRgb p = line[static_cast<std::size_t>(i)];
                sum[0] += sign * qAlpha(p);
                sum[1] += sign * qRed(p);
                sum[2] += sign * qGreen(p);
                sum[3] += sign * qBlue(p);
            };
            for (int i = -half; i < half; ++i) add(i, 1);
            const int window = 2 * half + 1;
            for (int i = 0; i < length; ++i) {
                add(i + half, 1);
                at(i) = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
                add(i - half, -1);
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(true);
        pass(false);
    }
    return image;
}

QVariantAnimation* revealTransition(QWidget& widget, bool appearing, qreal x, qreal y,
                                    const Theme::Motion& motion) {
    auto* effect = new Reveal(appearing, x, y, &widget);
    widget.setGraphicsEffect(effect);
    auto* animation = new QVariantAnimation(&widget);
    motion.applyTo(*animation);
    animation->setStartValue(appearing ? 1.0 : 0.0);
    animation->setEndValue(appearing ? 0.0 : 1.0);
    QObject::connect(animation, &QVariantAnimation::valueChanged, effect,
                     [effect](const QVariant& value) { effect->setHiddenAmount(value.toReal()); });
    QObject::connect(animation, &QVariantAnimation::finished, &widget, [&widget, appearing] {
        if (appearing) widget.setGraphicsEffect(nullptr);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

}  // namespace kessa
