// A capsule-shaped text button: light and bordered, or white ("prominent") for the main action of a
// view; regular or small. It shrinks a little while pressed, fades to 0.32 when disabled, and shows a
// ring while the keyboard has moved the focus to it.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QVariantAnimation>
#include <optional>

namespace kessa {

struct PillButtonStyle {
    PillButtonStyle(bool prominent = false, bool small = false) : prominent(prominent), small(small) {}

    bool prominent = false;
    bool small = false;
    // A filled capsule of this colour with white text and, optionally, a symbol before the text.
    std::optional<QColor> tint;
    QString symbol;
    // After the text: a chevron marks a button that opens a menu.
    QString trailingSymbol;
};

class PillButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal kPressedScale = 0.97;
    static constexpr qreal kDisabledOpacity = 0.32;

    explicit PillButton(const QString& label, PillButtonStyle style = {}, QWidget* parent = nullptr);

    PillButtonStyle style() const { return style_; }
    void setButtonStyle(const PillButtonStyle& style);
    // Whether the keyboard moved the focus here: the button then shows a ring.
    bool showsFocus() const { return keyboardFocus_ && hasFocus(); }
    int horizontalPadding() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Current drawn scale and opacity, following the pressed and enabled states.
    qreal scale() const { return scale_; }
    qreal opacity() const { return opacity_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void animate(QVariantAnimation& animation, qreal& value, qreal target, int durationMs);

    PillButtonStyle style_;
    bool keyboardFocus_ = false;
    qreal scale_ = 1;
    qreal opacity_ = 1;
    QVariantAnimation scaleAnimation_;
    QVariantAnimation opacityAnimation_;
};

}  // namespace kessa
