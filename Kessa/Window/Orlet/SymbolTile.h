// A round tile holding one symbol: the symbol at 0.46 of the diameter over a faint white disc with a
// faint white ring inside its edge.
#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

namespace kessa {

class SymbolTile : public QWidget {
    Q_OBJECT
  public:
    static constexpr qreal kSymbolFraction = 0.46;

    SymbolTile(const QString& symbol, const QColor& color, qreal size, QWidget* parent = nullptr);

    qreal symbolSize() const { return size_ * kSymbolFraction; }
    // The tile painted into `disc`, for list delegates that draw without widgets.
    static void paint(QPainter& painter, const QRectF& disc, const QString& symbol, const QColor& color);
    QSize sizeHint() const override { return QSize(static_cast<int>(size_), static_cast<int>(size_)); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString symbol_;
    QColor color_;
    qreal size_;
};

}  // namespace kessa
