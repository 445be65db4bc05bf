// The floating window that carries the recorder overlay at the top centre of the main screen. It
// never takes the focus, so the front application keeps it and the text can be pasted there. It
// follows the state's phase, style and expansion (queued, so it reads the new values): shown with a
// short slide and fade when the overlay is wanted, faded out when not, moved when its size changes.
// Built once and reused; only shown and hidden. Main thread only.
#pragma once

#include <QObject>
#include <QPoint>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <memory>

#include "Kessa/Dictation/RecorderActions.h"
#include "Kessa/Dictation/RecorderState.h"
#include "Kessa/Platform/ReducedMotion.h"

namespace kessa {

class RecorderView;

class RecorderPanel : public QObject {
    Q_OBJECT
  public:
    static constexpr int kEntryOffset = 8;
    static constexpr int kShowMs = 240;
    static constexpr int kMoveMs = 200;
    static constexpr int kRestoreOpacityMs = 120;
    static constexpr int kHideMs = 160;

    // The actions are copied into the views: fill them before. The window stays off screen until the
    // state asks for it.
    RecorderPanel(RecorderState& state, const RecorderActions& actions,
                  const ReducedMotion& motion = ReducedMotion::system());
    ~RecorderPanel() override;

    // Re-decides visibility and place from the state; the state's changes call it.
    void update();

    QWidget& window() { return *window_; }
    RecorderView& host() { return *host_; }
    bool wantsVisible() const { return wantsVisible_; }
    // Whether the window casts a shadow: the card does, the mini pill does not.
    bool castsShadow() const { return shadow_; }
    // Whether it is kept above the other windows (all but the full card left open while idle).
    bool floats() const { return floats_; }
    // Where the window is headed, once a screen was found.
    QRect targetFrame() const { return target_; }

  private:
    void keepAbove(bool above);
    void hide();
    // Runs one animation of `durationMs` (none under Reduce Motion) on the window's position or its
    // opacity, then `done`. A new animation of the same kind replaces the running one and its done.
    void animatePosition(int durationMs, QPoint to);
    void animateOpacity(int durationMs, qreal to, std::function<void()> done = {});
    void fitShape();

    RecorderState& state_;
    const ReducedMotion& motion_;
    std::unique_ptr<QWidget> window_;
    RecorderView* host_;
    bool wantsVisible_ = false;
    bool shadow_ = true;
    bool floats_ = true;
    QRect target_;
    qreal opacity_ = 0;
    QVariantAnimation position_;
    QVariantAnimation fade_;
    std::function<void()> fadeDone_;
};

}  // namespace kessa
