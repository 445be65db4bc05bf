#include "Kessa/Window/Orlet/SymbolTile.h"

#include <QPainter>
#include <cmath>

#include "Kessa/Design/ContinuousShape.h"
#include "Kessa/Design/Decorative.h"
#include "Kessa/Design/Symbols.h"

namespace kessa {

SymbolTile::SymbolTile(const QString& symbol, const QColor& color, qreal size, QWidget* parent)
    : QWidget(parent), symbol_(symbol), color_(color), size_(size) {
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    markDecorative(*this);
}

void SymbolTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(0, 0, size_, size_), symbol_, color_);
}

void SymbolTile::paint(QPainter& painter, const QRectF& disc, const QString& symbol, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.07f));
    painter.drawEllipse(disc);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.08f), 1));
    painter.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    Symbols::draw(painter, symbol, disc, disc.width() * kSymbolFraction, color);
    painter.restore();
}

}  // namespace kessa
