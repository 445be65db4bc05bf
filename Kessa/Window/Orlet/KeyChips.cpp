#include "Kessa/Window/Orlet/KeyChips.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

#include "Kessa/Design/ContinuousShape.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Window/Orlet/WindowTheme.h"

namespace kessa {

namespace {
constexpr int kRecorderChipGrey = 73;  // white level of the chips inside the recorder
}

int visibleLength(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

KeyChips::KeyChips(const QStringList& keys, qreal size, bool inRecorder, QWidget* parent)
    : QWidget(parent), keys_(keys), size_(size), inRecorder_(inRecorder) {
    setFont(Design::satoshi(size, Design::Weight::medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(keys.join(QLatin1Char(' ')));
}

QSizeF KeyChips::chipSize(const QString& key) const {
    const bool single = visibleLength(key) <= 1;
    qreal sidePadding, minimumWidth, minimumHeight;
    if (inRecorder_) {
        sidePadding = single ? 0 : 4;
        minimumWidth = single ? 16 : 30;
        minimumHeight = 18;
    } else {
        sidePadding = single ? 0 : 6;
        minimumWidth = size_ + 10;
        minimumHeight = size_ + 9;
    }
    const QFontMetricsF metrics(font());
    return {std::max(std::ceil(metrics.horizontalAdvance(key)) + 2 * sidePadding, minimumWidth),
            std::max(std::ceil(metrics.height()), minimumHeight)};
}

std::vector<QRectF> KeyChips::chipRects() const {
    std::vector<QRectF> rects;
    qreal x = 0, tallest = 0;
    for (const QString& key : keys_) tallest = std::max(tallest, chipSize(key).height());
    for (const QString& key : keys_) {
        const QSizeF chip = chipSize(key);
        rects.emplace_back(QPointF(x, (tallest - chip.height()) / 2), chip);
        x += chip.width() + kSpacing;
    }
    return rects;
}

QSize KeyChips::sizeHint() const {
    QRectF bounds;
    for (const QRectF& chip : chipRects()) bounds |= chip;
    return QSize(static_cast<int>(std::ceil(bounds.right())), static_cast<int>(std::ceil(bounds.bottom())));
}

void KeyChips::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    const QColor chipColor =
        inRecorder_ ? QColor(kRecorderChipGrey, kRecorderChipGrey, kRecorderChipGrey) : Theme::Window::selected();
    const std::vector<QRectF> rects = chipRects();
    const qreal offsetY = (height() - sizeHint().height()) / 2.0;
    for (int i = 0; i < keys_.size(); ++i) {
        const QRectF chip = rects[static_cast<std::size_t>(i)].translated(0, offsetY);
        painter.fillPath(continuousRoundedRect(chip, kCornerRadius), chipColor);
        painter.setPen(Theme::Ink::primary());
        painter.drawText(chip, Qt::AlignCenter | Qt::TextSingleLine, keys_[i]);
    }
}

}  // namespace kessa
