#include "Kessa/Window/Orlet/RoundIconButton.h"

#include <QPainter>

#include "Kessa/Design/Symbols.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Window/Orlet/WindowTheme.h"

namespace kessa {

RoundIconButton::RoundIconButton(const QString& symbol, const QString& help, std::function<void()> action,
                                 QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
    setFixedSize(kSize, kSize);
    setToolTip(help);
    setAccessibleName(help);
    setCursor(Qt::PointingHandCursor);
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void RoundIconButton::setSymbol(const QString& symbol, const QString& help) {
    symbol_ = symbol;
    setToolTip(help);
    setAccessibleName(help);
    update();
}

bool RoundIconButton::hitButton(const QPoint& position) const {
    const QPointF offset = QPointF(position) - QRectF(rect()).center();
    return offset.x() * offset.x() + offset.y() * offset.y() <= (kSize / 2.0) * (kSize / 2.0);
}

void RoundIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::Window::headerButton());
    painter.drawEllipse(QRectF(rect()));
    Symbols::draw(painter, symbol_, QRectF(rect()), kSymbolSize, Theme::Ink::primary());
}

}  // namespace kessa
