#include "Kessa/Window/Orlet/MetricText.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "Kessa/Design/Theme.h"
#include "Kessa/Window/Orlet/WindowTheme.h"

namespace kessa {

namespace {
qreal digitCell(const QFontMetricsF& metrics) {
    qreal widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit) {
        widest = std::max(widest, metrics.horizontalAdvance(QChar::fromLatin1(digit)));
    }
    return widest;
}

qreal advanceOf(QChar character, const QFontMetricsF& metrics, qreal cell) {
    return character.isDigit() ? cell : metrics.horizontalAdvance(character);
}
}  // namespace

qreal metricWidth(const QString& text, const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal cell = digitCell(metrics);
    qreal width = 0;
    for (QChar character : text) width += advanceOf(character, metrics, cell);
    return width;
}

void drawMetric(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text,
                const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal cell = digitCell(metrics);
    const qreal total = metricWidth(text, font);
    qreal x = box.left();
    if (alignment & Qt::AlignRight) x = box.right() - total;
    if (alignment & Qt::AlignHCenter) x = box.center().x() - total / 2;
    const qreal baseline = box.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    painter.save();
    painter.setFont(font);
    for (QChar character : text) {
        const qreal advance = advanceOf(character, metrics, cell);
        const qreal inset = character.isDigit() ? (cell - metrics.horizontalAdvance(character)) / 2 : 0;
        painter.drawText(QPointF(x + inset, baseline), QString(character));
        x += advance;
    }
    painter.restore();
}

MetricLabel::MetricLabel(const QString& text, QWidget* parent)
    : QWidget(parent), text_(text), color_(Theme::Ink::primary()) {
    setFont(Theme::Font::metric());
    setAccessibleName(text);
}

void MetricLabel::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void MetricLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

QSize MetricLabel::sizeHint() const {
    return QSize(static_cast<int>(std::ceil(metricWidth(text_, font()))),
                 static_cast<int>(std::ceil(QFontMetricsF(font()).height())));
}

void MetricLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color_);
    drawMetric(painter, QRectF(rect()), Qt::AlignLeft, text_, font());
}

}  // namespace kessa
