// The application's widget style: Fusion with the design's look where Qt's stock controls still show
// (dialog buttons, menu separators and rows, check boxes). Plain push buttons are drawn as the
// design's capsules, the default one white; dialog buttons carry no stock tick and cross icons.
#pragma once

#include <QProxyStyle>

namespace kessa {

class KessaStyle : public QProxyStyle {
    Q_OBJECT
  public:
    KessaStyle();

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returned = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;

    // A capsule button's height.
    static constexpr int kButtonHeight = 28;
};

}  // namespace kessa
