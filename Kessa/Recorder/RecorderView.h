// The root of the recorder overlay: the mini recorder in a 240 × 76 frame (its pill at the top
// centre) while the state shows the mini form, else the classic card at its own size. A mini recorder
// shown again starts afresh (no hover, no tip).
#pragma once

#include <QPainterPath>
#include <QWidget>

#include "Kessa/Dictation/RecorderActions.h"
#include "Kessa/Dictation/RecorderState.h"

namespace kessa {

class ClassicRecorder;
class MiniRecorder;

class RecorderView : public QWidget {
    Q_OBJECT
  public:
    static constexpr QSize kMiniFrame{240, 76};

    RecorderView(RecorderState& state, const RecorderActions& actions, QWidget* parent = nullptr);

    // One of the two is set.
    MiniRecorder* mini() const { return mini_; }
    ClassicRecorder* classic() const { return classic_; }
    // The size the view asks for in its present state, and the outline of what it draws.
    QSize sizeHint() const override;
    QPainterPath shape() const;

  signals:
    // What the view draws changed its outline (not necessarily its size).
    void reshaped();

  private:
    void follow();

    RecorderState& state_;
    RecorderActions actions_;
    MiniRecorder* mini_ = nullptr;
    ClassicRecorder* classic_ = nullptr;
};

}  // namespace kessa
