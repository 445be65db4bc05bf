// A small turning arc for work of unknown length; it turns only while it can be seen.
#pragma once

#include <QTimer>
#include <QWidget>

namespace kessa {

class Spinner : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kDefaultSize = 16;
    static constexpr int kFrameMs = 33;
    static constexpr int kStepDegrees = 12;

    explicit Spinner(int size = kDefaultSize, QWidget* parent = nullptr);

    bool isTurning() const { return frames_.isActive(); }
    int angle() const { return angle_; }
    QSize sizeHint() const override { return {size_, size_}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    int size_;
    int angle_ = 0;
    QTimer frames_;
};

}  // namespace kessa
