#include "Kessa/Design/DesignNode.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <cmath>

#include "Kessa/Design/Decorative.h"

namespace kessa {

namespace {
constexpr qreal kGlowOpacity = 0.22;
}

DesignNode::DesignNode(qreal size, bool glow, QWidget* parent) : QWidget(parent), size_(size), glow_(glow) {
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    markDecorative(*this);
    if (glow) {
        // The glow spreads beyond the dot without taking layout space, as a shadow does.
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setOffset(0, 0);
        shadow->setBlurRadius(size * 2);
        shadow->setColor(QColor::fromRgbF(1, 1, 1, kGlowOpacity));
        setGraphicsEffect(shadow);
    }
}

QSize DesignNode::sizeHint() const { return size(); }

void DesignNode::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(0, 0, size_, size_));
}

}  // namespace kessa
