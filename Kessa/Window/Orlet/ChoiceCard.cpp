#include "Kessa/Window/Orlet/ChoiceCard.h"

#include <QPainter>
#include <cmath>

#include "Kessa/Design/ContinuousShape.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Window/Orlet/WindowTheme.h"

namespace kessa {

ChoiceCard::ChoiceCard(const QString& title, bool isSelected, std::function<void()> action, QSize pictureSize,
                       Picture picture, QWidget* parent)
    : QAbstractButton(parent),
      title_(title),
      selected_(isSelected),
      pictureSize_(pictureSize),
      picture_(std::move(picture)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    // Checkable only so that accessibility reports the selection; clicking leaves it alone.
    setCheckable(true);
    setChecked(isSelected);
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void ChoiceCard::setSelected(bool selected) {
    selected_ = selected;
    setChecked(selected);
    update();
}

QFont ChoiceCard::titleFont() const {
    return Design::satoshi(12, selected_ ? Design::Weight::medium : Design::Weight::regular);
}

QRectF ChoiceCard::pictureRect() const {
    const qreal ringWidth = pictureSize_.width() + 2 * kRingPadding;
    return QRectF((width() - ringWidth) / 2 + kRingPadding, kRingPadding, pictureSize_.width(), pictureSize_.height());
}

QSize ChoiceCard::sizeHint() const {
    const QFontMetricsF medium(Design::satoshi(12, Design::Weight::medium));
    const int ringWidth = pictureSize_.width() + static_cast<int>(2 * kRingPadding);
    const int ringHeight = pictureSize_.height() + static_cast<int>(2 * kRingPadding);
    const int titleHeight = static_cast<int>(std::ceil(medium.height()));
    const int titleWidth = static_cast<int>(std::ceil(medium.horizontalAdvance(title_)));
    return QSize(std::max(ringWidth, std::min(titleWidth, ringWidth + 40)), ringHeight + kTitleSpacing + titleHeight);
}

void ChoiceCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF picture = pictureRect();

    // The picture is drawn off screen, then filled through its rounded shape so the clip stays smooth.
    const qreal ratio = devicePixelRatioF();
    QImage canvas((picture.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);
    if (picture_) {
        QPainter canvasPainter(&canvas);
        canvasPainter.setRenderHint(QPainter::Antialiasing);
        picture_(canvasPainter, picture.size());
    }
    QBrush brush(canvas);
    brush.setTransform(QTransform::fromTranslate(picture.x(), picture.y()));
    painter.fillPath(continuousRoundedRect(picture, kPictureRadius), brush);

    const QRectF ring = picture.adjusted(-kRingPadding, -kRingPadding, kRingPadding, kRingPadding);
    strokeInside(painter, ring, kRingRadius, kRingWidth, selected_ ? Theme::Window::accent() : QColor(Qt::transparent));

    const QFont font = titleFont();
    painter.setFont(font);
    painter.setPen(selected_ ? Theme::Ink::primary() : Theme::Ink::secondary());
    const QRectF titleBox(0, ring.bottom() + kTitleSpacing, width(), height() - ring.bottom() - kTitleSpacing);
    const QString line = QFontMetricsF(font).elidedText(title_, Qt::ElideRight, titleBox.width());
    painter.drawText(titleBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, line);
}

}  // namespace kessa
