#include "Kessa/Recorder/KeyChipButton.h"

#include <QPainter>
#include <utility>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Window/Orlet/KeyChips.h"

namespace kessa {

namespace {
QFont titleFont() {
    return Design::satoshi(13, Design::Weight::regular);
}
}  // namespace

KeyChipButton::KeyChipButton(const QString& title, const QStringList& keys, std::function<void()> action,
                             QWidget* parent)
    : QAbstractButton(parent), keys_(keys) {
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    if (!keys_.isEmpty()) {
        chips_ = new KeyChips(keys_, kChipSize, true, this);
        chips_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
    resize(sizeHint());
}

QSize KeyChipButton::sizeHint() const {
    const QFontMetrics metrics(titleFont());
    int width = metrics.horizontalAdvance(text());
    int height = metrics.height();
    if (chips_) {
        const QSize chips = chips_->sizeHint();
        width += kSpacing + chips.width();
        height = std::max(height, chips.height());
    }
    return QSize(width, height);
}

void KeyChipButton::resizeEvent(QResizeEvent*) {
    if (!chips_) return;
    const QSize chips = chips_->sizeHint();
    chips_->setGeometry(width() - chips.width(), (height() - chips.height()) / 2, chips.width(),
                        chips.height());
}

void KeyChipButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(titleFont());
    QColor ink = Theme::Ink::secondary();
    // A pressed button dims a little, as a plain button does.
    if (isDown()) ink.setAlphaF(ink.alphaF() * 0.6f);
    painter.setPen(ink);
    const int titleWidth = QFontMetrics(titleFont()).horizontalAdvance(text());
    painter.drawText(QRect(0, 0, titleWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace kessa
