// Dashed rules: a 2-point band with a 1-point dashed stroke along its middle, and a dashed rounded
// bracket of which only the outer 7 points show, on the leading or trailing side.
#pragma once

#include <QPen>
#include <QWidget>

namespace kessa {

// The stroke both share: 1 point wide in the dash colour, 3 on and 3 off, butt caps.
QPen dashedPen();

class DashedLine : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThickness = 2;

    explicit DashedLine(bool vertical = false, QWidget* parent = nullptr);
    bool isVertical() const { return vertical_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool vertical_;
};

class DashedBracket : public QWidget {
    Q_OBJECT
public:
    enum class Edge { leading, trailing };
    static constexpr int kWidth = 14;
    static constexpr qreal kCornerRadius = 14;
    static constexpr int kVisibleWidth = 7;

    explicit DashedBracket(Edge edge, QWidget* parent = nullptr);
    Edge edge() const { return edge_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Edge edge_;
};

}  // namespace kessa
