// The timeline strip along the bottom of a meeting window: the playhead stays in the middle while
// time slides past; the meeting's extent, gaps, frame dots, search hits and said lines in two lanes.
// A pill above shows the playhead's times, a slider sets the span. Drag, click, scroll or step it
// (5 s) to move the playhead; hovering the frame dots shows a thumbnail above the strip.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QWidget>
#include <optional>

#include "Kessa/Meetings/MeetingViewModel.h"

namespace kessa {

namespace LineageColors {
QColor you();
const std::vector<QColor>& others();
QColor color(const SpeechRow& line);
}  // namespace LineageColors

// The scroll distance of a wheel event: the precise pixel delta when there is one, else the notch
// angle as 8 points per notch; the larger of horizontal and vertical, vertical on a tie.
struct ScrollCatcher {
    static qreal delta(QPoint pixelDelta, QPoint angleDelta);
};

class LineageBar : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kZoomSteps = 1000;
    static constexpr std::int64_t kAdjustMs = 5000;

    LineageBar(MeetingViewModel& model, qreal lineY = 26, qreal voicesHeight = 16, QWidget* parent = nullptr);

    qreal lineY() const { return lineY_; }
    qreal voicesHeight() const { return voicesHeight_; }
    qreal voicesTop() const { return lineY_ + 16; }
    qreal stripHeight() const { return voicesTop() + voicesHeight_ + 10; }
    qreal msPerPoint() const;
    double x(std::int64_t ms, qreal width, qreal msPerPoint) const {
        return width / 2 + static_cast<double>(ms - model_.playhead()) / msPerPoint;
    }
    const std::optional<std::int64_t>& dragStart() const { return dragStart_; }
    const std::optional<FrameRow>& hovered() const { return hovered_; }
    QString accessibilityValue() const;
    // Draws the strip of the given size.
    void draw(QPainter& painter, QSizeF size, qreal msPerPoint) const;
    static void hatch(QPainter& painter, const QRectF& rect, qreal opacity, qreal anchor);
    // Adjusting through assistive technology: 5 s forward or back.
    void adjust(bool increment);

    QLabel& timePill() { return *pill_; }
    QSlider& zoom() { return *slider_; }
    QLabel& thumbnail() { return *thumbnail_; }
    QWidget& strip() { return *strip_; }
    // The slider's bounds: ln 60000 and ln(max(duration, 120000)).
    double zoomLower() const;
    double zoomUpper() const;
    QSize sizeHint() const override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh();
    void syncZoom();
    void hover(QPointF at);
    void showThumbnail();
    void paintStrip(QPainter& painter);

    MeetingViewModel& model_;
    qreal lineY_;
    qreal voicesHeight_;
    std::optional<std::int64_t> dragStart_;
    std::optional<FrameRow> hovered_;
    std::optional<QPointF> pressAt_;
    bool dragging_ = false;
    QLabel* pill_ = nullptr;
    QWidget* zoomRow_ = nullptr;
    QSlider* slider_ = nullptr;
    QWidget* strip_ = nullptr;
    QLabel* thumbnail_ = nullptr;
    bool syncingZoom_ = false;
};

}  // namespace kessa
