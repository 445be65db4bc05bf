// The level row of the recorder: while active, thin rounded bars scrolling right to left, one per
// level of the meter with the newest at the right, fading out near both ends; while idle, a still
// dotted line. Redraws on every display frame only while active and shown.
#pragma once

#include <QTimer>
#include <QWidget>
#include <memory>

#include "KessaCore/Audio/LevelMeter.h"

namespace kessa {

class Waveform : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kIdleDotOpacity = 0.34;
    static constexpr qreal kEdgeFadeFraction = 0.16;
    static constexpr qreal kEdgeFadeLimit = 52;

    Waveform(std::shared_ptr<LevelMeter> meter, bool active, qreal barWidth = 2, qreal spacing = 2,
             QWidget* parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return active_; }
    bool isTicking() const { return ticker_.isActive(); }

    // Draws one frame into a canvas of the given size, as of `now`.
    void draw(QPainter& painter, const QSizeF& size, LevelMeter::Clock::time_point now);

    QSize sizeHint() const override { return QSize(160, 28); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followState();
    void drawBars(QPainter& painter, const QSizeF& size, LevelMeter::Clock::time_point now);
    void drawDots(QPainter& painter, const QSizeF& size);

    std::shared_ptr<LevelMeter> meter_;
    bool active_;
    qreal barWidth_;
    qreal spacing_;
    QTimer ticker_;
};

}  // namespace kessa
