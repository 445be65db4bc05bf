#include "Kessa/Window/Orlet/RemoveButton.h"

#include <QPainter>

#include "Kessa/Design/Symbols.h"
#include "Kessa/Design/Theme.h"

namespace kessa {

void iconTarget(QWidget& widget) {
    widget.setFixedSize(RemoveButton::kTargetSize, RemoveButton::kTargetSize);
    widget.setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

RemoveButton::RemoveButton(std::function<void()> action, QWidget* parent) : QAbstractButton(parent) {
    iconTarget(*this);
    setToolTip(tr("Remove"));
    setAccessibleName(tr("Remove"));
    setCursor(Qt::PointingHandCursor);
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void RemoveButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Symbols::draw(painter, QStringLiteral("xmark"), QRectF(rect()), kSymbolSize, Theme::Ink::tertiary());
}

}  // namespace kessa
