// The reveal effect: hidden content is transparent, blurred by 10 points and shifted by an offset;
// shown content is drawn untouched. `revealTransition` animates a widget in or out through it.
#pragma once

#include <QGraphicsEffect>

#include "Kessa/Design/Theme.h"

class QVariantAnimation;

namespace kessa {

class Reveal : public QGraphicsEffect {
    Q_OBJECT
public:
    static constexpr qreal kBlurRadius = 10;

    Reveal(bool hidden, qreal x, qreal y, QObject* parent = nullptr);

    // 0 is shown, 1 is hidden; values between are the transition.
    void setHiddenAmount(qreal amount);
    qreal hiddenAmount() const { return amount_; }
    QPointF offset() const { return offset_; }

    QRectF boundingRectFor(const QRectF& sourceRect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    qreal amount_;
    QPointF offset_;
};

// Moves `widget` between its hidden and shown reveal states with `motion`; the effect is removed once
// the widget is fully shown. The animation belongs to the widget.
QVariantAnimation* revealTransition(QWidget& widget, bool appearing, qreal x, qreal y,
                                    const Theme::Motion& motion);

// A blur of about `radius` pixels (three box passes), used by the reveal effect.
QImage blurred(const QImage& source, qreal radius);

}  // namespace kessa
