#pragma once

#include <QWidget>

#include "KessaCore/Model/Mode.h"

class QSlider;

namespace kessa {

// Four stops from "Casual" to "Formal" over `Tone`'s values in order.
class ToneSlider : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSliderWidth = 160;
    explicit ToneSlider(Tone tone, QWidget* parent = nullptr);
    Tone tone() const;
    void showTone(Tone tone);
    QSlider* slider() const { return slider_; }

    static int position(Tone tone);
    static Tone toneAt(double value);

  signals:
    void toneChanged(Tone tone);

  private:
    QSlider* slider_;
};

}  // namespace kessa
