#include "Kessa/Window/Orlet/Switch.h"

#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>

#include "Kessa/Design/Theme.h"
#include "Kessa/Window/Orlet/WindowTheme.h"

namespace kessa {

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(kWidth, kHeight);
}

Switch::Switch(const QString& accessibleName, bool on, QWidget* parent) : Switch(parent) {
    setAccessibleName(accessibleName);
    showValue(on);
}

void Switch::showValue(bool on) {
    const QSignalBlocker blocker(this);
    setChecked(on);
    update();
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    QPainterPath path;
    path.addRoundedRect(track, radius, radius);
    QColor fill = isChecked() ? Theme::Window::accent() : Theme::Window::inset();
    if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.5);
    painter.fillPath(path, fill);
    painter.setPen(QPen(Theme::Window::insetEdge(), 1));
    painter.drawPath(path);
    if (hasFocus()) {
        painter.setPen(QPen(Theme::Ink::secondary(), 1));
        painter.drawPath(path);
    }
    const qreal knob = height() - 2 * kKnobInset;
    const qreal x = isChecked() ? width() - kKnobInset - knob : kKnobInset;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? Theme::Window::ground() : Theme::Ink::secondary());
    painter.drawEllipse(QRectF(x, kKnobInset, knob, knob));
}

}  // namespace kessa
