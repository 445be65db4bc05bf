// A small cross that removes the thing beside it. The whole 24-point square takes clicks.
#pragma once

#include <QAbstractButton>
#include <functional>

namespace kessa {

// Makes a small control exactly 24 × 24 points, its content centred, clickable everywhere inside.
void iconTarget(QWidget& widget);

class RemoveButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kTargetSize = 24;
    static constexpr qreal kSymbolSize = 10;

    explicit RemoveButton(std::function<void()> action, QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(kTargetSize, kTargetSize); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kessa
