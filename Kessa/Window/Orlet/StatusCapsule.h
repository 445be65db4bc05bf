// A small status badge: a dot and a short text in one colour on a tinted capsule, always at its
// natural size (never stretched, never cut).
#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

namespace kessa {

class StatusCapsule : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 20;
    static constexpr int kSidePadding = 8;
    static constexpr int kDotSize = 6;
    static constexpr int kSpacing = 5;

    StatusCapsule(const QColor& color, const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // The capsule as painted into a box of its size, for list delegates that draw without widgets.
    static QFont defaultFont();
    static QSize size(const QString& text, const QFont& font);
    static void paint(QPainter& painter, const QRectF& bounds, const QColor& color, const QString& text,
                      const QFont& font);
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor color_;
    QString text_;
};

}  // namespace kessa
