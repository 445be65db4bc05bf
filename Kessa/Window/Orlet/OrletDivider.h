// A 1-point separator line between rows: inset `leading` points on the leading side and 16 on the
// trailing side, so by default it lines up with the rows' text and their controls.
#pragma once

#include <QWidget>

namespace kessa {

class OrletDivider : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kDefaultLeading = 16;
    static constexpr qreal kTrailing = 16;

    explicit OrletDivider(qreal leading = kDefaultLeading, QWidget* parent = nullptr);
    qreal leading() const { return leading_; }
    QSize sizeHint() const override { return QSize(static_cast<int>(leading_ + kTrailing), 1); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal leading_;
};

}  // namespace kessa
