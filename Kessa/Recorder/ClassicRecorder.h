// The full recorder card: the phase area (waveform, the discard question, the "Transcribing"
// spinner, the no-voice notice or the finished text), a collapse button, and the bottom bar with the
// mode, the context dot and the buttons the phase allows. A function of the recorder state: it is
// rebuilt whenever the state announces a change, and acts only through the recorder actions.
#pragma once

#include <QMarginsF>
#include <QPainterPath>
#include <QWidget>
#include <vector>

#include "Kessa/Dictation/RecorderActions.h"
#include "Kessa/Dictation/RecorderState.h"

class QLabel;
class QPushButton;

namespace kessa {

class KeyChipButton;

class ClassicRecorder : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 430;
    static constexpr qreal kCornerRadius = 24;
    static constexpr qreal kMinimumUpperHeight = 79.5;
    static constexpr qreal kBarHeight = 35.5;
    static constexpr qreal kBarSideInset = 7;
    static constexpr qreal kBarBottomInset = 5.5;
    static constexpr int kResultLineLimit = 6;

    // White at 49/255: the card; 38/255: its bottom bar.
    static QColor card();
    static QColor bar();

    ClassicRecorder(RecorderState& state, const RecorderActions& actions, QWidget* parent = nullptr);

    // The phase area's insets (top, leading, bottom, trailing as left, top, right, bottom).
    QMarginsF contentInsets() const;
    // The upper area (phase area with its insets, at least 79.5) and the whole card, in points.
    qreal upperHeight() const { return upperHeight_; }
    qreal cardHeight() const;
    QRectF barRect() const;
    QPainterPath shape() const;

    // The phase buttons of the bottom bar, in order.
    const std::vector<KeyChipButton*>& phaseButtons() const { return phaseButtons_; }
    QWidget* phaseArea() const { return content_; }
    QWidget* collapseButton() const { return collapse_; }
    QWidget* modeButton() const { return modeButton_; }
    // The context dot; none unless context was captured.
    QWidget* contextDot() const { return contextDot_; }
    // The result's text as shown (cut to six lines); none outside a result.
    QLabel* resultLabel() const { return resultLabel_; }

    QSize sizeHint() const override;

  signals:
    // The card was laid out anew, perhaps at another height.
    void reshaped();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void rebuild();
    void buildContent();
    void buildBar();
    void layOut();

    RecorderState& state_;
    RecorderActions actions_;
    QWidget* content_ = nullptr;
    QWidget* collapse_ = nullptr;
    QWidget* bar_ = nullptr;
    QWidget* modeButton_ = nullptr;
    QWidget* contextDot_ = nullptr;
    QLabel* resultLabel_ = nullptr;
    std::vector<KeyChipButton*> phaseButtons_;
    qreal upperHeight_ = kMinimumUpperHeight;
};

// The text laid out at `width` in `font`, cut to `lines` lines, the last cut one ending in "…".
QString cutToLines(const QString& text, const QFont& font, qreal width, int lines);

}  // namespace kessa
