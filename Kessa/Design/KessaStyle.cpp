#include "Kessa/Design/KessaStyle.h"

#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>

#include "Kessa/Design/ContinuousShape.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/Theme.h"

namespace kessa {

namespace {
constexpr qreal kQuietFill = 0.06;
constexpr qreal kQuietBorder = 0.14;
constexpr qreal kDisabledOpacity = 0.32;
constexpr int kButtonPadding = 16;
// Lines and box edges at these whites read on the dark ground; Fusion's darker shades do not.
constexpr qreal kSeparatorInk = 0.3;
// Room above and below the line, so that it parts the rows rather than underlining one.
constexpr int kSeparatorHeight = 9;
constexpr qreal kBoxEdge = 0.55;

bool prominent(const QStyleOptionButton& button) {
    return button.features & QStyleOptionButton::DefaultButton;
}

// The icon in one colour: the white symbols vanish on a highlighted (light) row.
QIcon tinted(const QIcon& icon, const QSize& size, const QColor& color, qreal ratio) {
    QPixmap pixmap = icon.pixmap(size, ratio);
    if (pixmap.isNull()) return icon;
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap recoloured = QPixmap::fromImage(image);
    recoloured.setDevicePixelRatio(pixmap.devicePixelRatio());
    QIcon result;
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Selected})
        result.addPixmap(recoloured, mode);
    return result;
}
}  // namespace

KessaStyle::KessaStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int KessaStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* returned) const {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
    // An etched copy of disabled text, offset in the palette's light colour, reads brighter on the dark
    // ground.
    if (hint == SH_EtchDisabledText) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returned);
}

int KessaStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    // The capsule has no bevel to move the label by when pressed.
    if (metric == PM_ButtonShiftHorizontal || metric == PM_ButtonShiftVertical) return 0;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize KessaStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                   const QWidget* widget) const {
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_MenuItem) {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (item && item->menuItemType == QStyleOptionMenuItem::Separator && item->text.isEmpty())
            result.setHeight(std::max(result.height(), kSeparatorHeight));
    }
    if (type == CT_PushButton) {
        result.setHeight(std::max(result.height(), kButtonHeight));
        result.setWidth(std::max(result.width(), size.width() + 2 * kButtonPadding));
    }
    return result;
}

void KessaStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    if (element == PE_IndicatorCheckBox) {
        const QRectF box = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
        const qreal radius = 3.5;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (!(option->state & State_Enabled)) painter->setOpacity(kDisabledOpacity);
        const bool on = option->state & (State_On | State_NoChange);
        if (on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(Theme::Ink::primary());
            painter->drawRoundedRect(box, radius, radius);
            QPen mark(Design::onWhite(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter->setPen(mark);
            painter->setBrush(Qt::NoBrush);
            if (option->state & State_NoChange) {
                painter->drawLine(QPointF(box.left() + box.width() * 0.25, box.center().y()),
                                  QPointF(box.right() - box.width() * 0.25, box.center().y()));
            } else {
                const QPointF points[] = {{box.left() + box.width() * 0.24, box.top() + box.height() * 0.52},
                                          {box.left() + box.width() * 0.43, box.top() + box.height() * 0.72},
                                          {box.left() + box.width() * 0.77, box.top() + box.height() * 0.3}};
                painter->drawPolyline(points, 3);
            }
        } else {
            painter->setPen(QPen(QColor::fromRgbF(1, 1, 1, kBoxEdge), 1.2));
            painter->setBrush(QColor::fromRgbF(1, 1, 1, kQuietFill));
            painter->drawRoundedRect(box, radius, radius);
        }
        painter->restore();
        return;
    }
    // The capsule shows the focus in its own edge.
    if (element == PE_FrameFocusRect && qobject_cast<const QPushButton*>(widget)) return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void KessaStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    if (element == CE_PushButtonBevel) {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (button && !(button->features & QStyleOptionButton::Flat)) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            if (!(option->state & State_Enabled)) painter->setOpacity(kDisabledOpacity);
            QRectF bounds(option->rect);
            bounds.adjust(0.5, 0.5, -0.5, -0.5);
            if (option->state & State_Sunken) painter->setOpacity(painter->opacity() * 0.8);
            const QPainterPath capsule = continuousCapsule(bounds);
            if (prominent(*button)) {
                painter->fillPath(capsule, Qt::white);
            } else {
                painter->fillPath(capsule, QColor::fromRgbF(1, 1, 1, kQuietFill));
                const qreal edge = (option->state & State_HasFocus) ? 0.45 : kQuietBorder;
                strokeInside(*painter, bounds, bounds.height() / 2, 1, QColor::fromRgbF(1, 1, 1, edge));
            }
            painter->restore();
            return;
        }
    }
    if (element == CE_PushButtonLabel) {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (button && !(button->features & QStyleOptionButton::Flat)) {
            QStyleOptionButton label(*button);
            const QColor ink = prominent(*button) ? Design::onWhite() : Theme::Ink::primary();
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                label.palette.setColor(group, QPalette::ButtonText, ink);
            if (!label.icon.isNull())
                label.icon = tinted(label.icon, label.iconSize, ink, painter->device()->devicePixelRatioF());
            QProxyStyle::drawControl(element, &label, painter, widget);
            return;
        }
    }
    if (element == CE_MenuItem) {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (item && item->menuItemType == QStyleOptionMenuItem::Separator && item->text.isEmpty()) {
            painter->save();
            painter->fillRect(option->rect, option->palette.window());
            painter->setPen(QPen(QColor::fromRgbF(1, 1, 1, kSeparatorInk), 1));
            const int margin = 8;
            const int y = option->rect.center().y();
            painter->drawLine(option->rect.left() + margin, y, option->rect.right() - margin, y);
            painter->restore();
            return;
        }
        if (item && !(option->state & State_Enabled)) {
            // The menu itself is enabled, so its palette's current colours are the bright ones.
            QStyleOptionMenuItem dimmed(*item);
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
                    dimmed.palette.setColor(group, role, Theme::Ink::tertiary());
                dimmed.palette.setColor(group, QPalette::Light, option->palette.color(QPalette::Window));
            }
            QProxyStyle::drawControl(element, &dimmed, painter, widget);
            return;
        }
        if (item && (option->state & State_Selected) && (option->state & State_Enabled) &&
            !item->icon.isNull()) {
            QStyleOptionMenuItem highlighted(*item);
            const int side = pixelMetric(PM_SmallIconSize, option, widget);
            highlighted.icon =
                tinted(item->icon, QSize(side, side), option->palette.color(QPalette::HighlightedText),
                       painter->device()->devicePixelRatioF());
            QProxyStyle::drawControl(element, &highlighted, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

}  // namespace kessa
