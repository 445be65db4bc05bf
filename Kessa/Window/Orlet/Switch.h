// A switch-style toggle for settings rows: a painted checkable button, a rounded track with a knob
// that sits right while on. For accessibility it is a check box with its checked state; its name is
// the row title the owner gives it.
#pragma once

#include <QAbstractButton>

namespace kessa {

class Switch : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int kWidth = 32;
    static constexpr int kHeight = 18;
    static constexpr int kKnobInset = 2;

    explicit Switch(QWidget* parent = nullptr);
    Switch(const QString& accessibleName, bool on, QWidget* parent = nullptr);

    // Shows a value without sending toggled() or clicked(): for setting a control from the stored value.
    void showValue(bool on);

    QSize sizeHint() const override { return QSize(kWidth, kHeight); }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }
};

}  // namespace kessa
